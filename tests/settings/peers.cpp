/*
 * Starts the peers a settings test needs and runs zuvo-system against them. PrivateBus writes a
 * bus config, runs dbus-daemon under Background, and returns only once the daemon answers for its
 * own name; call and waitForName shell out to gdbus on that address. startMock runs python3 -m
 * dbusmock with just the chosen bus variable pointing at the PrivateBus, then waits there for the
 * mock's name. showAtSysClass keeps per-process state so the mount namespace is made once, while a
 * later folder replaces the earlier bind. promptLimit times a bare zuvo-system run to scale its
 * bound to the machine.
 */
#include "peers.h"

#include <sched.h>
#include <sys/mount.h>

#include <stdexcept>
#include <thread>

namespace zuvo::test {

namespace {

// The given variables are copied into StartOptions' environment, and both output streams go to the
// log. The 10 s grace is the wait before SIGKILL described for Background.
StartOptions backgroundOptions(const std::map<std::string, std::string>& env, const std::string& log) {
  StartOptions options;
  options.env = {env.begin(), env.end()};
  options.out = options.err = Stream::log;
  options.log = log;
  options.endsWithTest = true;
  options.grace = std::chrono::seconds(10);
  return options;
}

}  // namespace

Background::Background(const std::vector<std::string>& argv,
                       const std::map<std::string, std::string>& env, const std::string& log)
    : process_(argv, backgroundOptions(env, log)) {}

// The config has type session, listens only on folder/bus, and lets anyone send, eavesdrop and own
// any name. That is what lets mocks take system names such as org.bluez here.
PrivateBus::PrivateBus(const std::string& folder) {
  std::string socket = folder + "/bus";
  std::string config = folder + "/bus.conf";
  writeFile(config,
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n"
            "  <type>session</type>\n"
            "  <listen>unix:path=" +
                socket +
                "</listen>\n"
                "  <policy context=\"default\">\n"
                "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                "    <allow eavesdrop=\"true\"/>\n"
                "    <allow own=\"*\"/>\n"
                "  </policy>\n"
                "</busconfig>\n");
  // --nofork keeps dbus-daemon as the Background's own process, so destroying the PrivateBus stops
  // the bus.
  daemon_ = std::make_unique<Background>(
      std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" + config, "--nofork",
                               "--nopidfile"},
      std::map<std::string, std::string>{}, folder + "/bus.log");
  address_ = "unix:path=" + socket;
  // address_ must be set first, because waitForName calls through it. The bus's own name answers
  // only once the daemon is listening.
  waitForName("org.freedesktop.DBus");
}

std::string PrivateBus::call(const std::string& destination, const std::string& path,
                             const std::string& method,
                             const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv = {"/usr/bin/gdbus", "call",          "--address", address_,   "--dest",
                                   destination,      "--object-path", path,        "--method", method};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  auto r = run(argv);
  // A nonzero gdbus exit becomes an exception carrying its stderr. On success the reply comes back
  // as GVariant text.
  if (r.status != 0) throw std::runtime_error("gdbus call " + method + ": " + r.err);
  return r.out;
}

// Checks every 20 ms for up to 10 s. A failing gdbus call, such as one made before the socket
// exists, counts as "not yet" and is retried.
void PrivateBus::waitForName(const std::string& name) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    auto r = run({"/usr/bin/gdbus", "call", "--address", address_, "--dest", "org.freedesktop.DBus",
                  "--object-path", "/org/freedesktop/DBus", "--method",
                  "org.freedesktop.DBus.NameHasOwner", quoted(name)});
    // The reply text is "(true,)" or "(false,)".
    if (r.status == 0 && r.out.find("true") != std::string::npos) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("nobody took the name " + name);
}

std::unique_ptr<Background> startMock(const PrivateBus& bus, bool asSystemBus, const std::string& name,
                                      const std::vector<std::string>& arguments,
                                      const std::string& log) {
  // --system or --session picks which address variable dbusmock reads, and only that one is set
  // below.
  std::vector<std::string> argv = {"/usr/bin/python3", "-m", "dbusmock",
                                   asSystemBus ? "--system" : "--session"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  auto mock = std::make_unique<Background>(
      argv,
      std::map<std::string, std::string>{
          {asSystemBus ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS", bus.address()}},
      log);
  // Returning only once the name is owned keeps the test's first mock call from racing the mock's
  // startup.
  bus.waitForName(name);
  return mock;
}

// Only quotes and backslashes are escaped: a"b becomes "a\"b".
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

bool showAtSysClass(const std::string& folder) {
  // This state lives once per process. If unshare or the private remount fails, ownNamespace stays
  // false and a later call tries again. A failed bind leaves mounted false, so nothing is
  // unmounted next time.
  static bool ownNamespace = false, mounted = false;
  if (!ownNamespace) {
    if (unshare(CLONE_NEWNS) != 0) return false;
    // Nothing mounted here may reach the rest of the machine.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    ownNamespace = true;
  }
  // The earlier bind is detached first, so /sys/class shows only the newest folder rather than
  // stacked mounts.
  if (mounted) umount2("/sys/class", MNT_DETACH);
  mounted = mount(folder.c_str(), "/sys/class", nullptr, MS_BIND, nullptr) == 0;
  return mounted;
}

RunOptions noDesktop(const std::string& home) {
  RunOptions options;
  // The system bus address names a socket in home that nothing creates. GSettings uses the keyfile
  // backend, so appearance settings land under home/config.
  options.env = {
      {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + home + "/no-system-bus"},
      {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
      {"DISPLAY", std::nullopt},
      {"WAYLAND_DISPLAY", std::nullopt},
      {"XDG_CURRENT_DESKTOP", std::nullopt},
      {"XDG_RUNTIME_DIR", home},
      {"XDG_CONFIG_HOME", home + "/config"},
      {"GSETTINGS_BACKEND", "keyfile"},
  };
  return options;
}

std::chrono::milliseconds promptLimit(const RunOptions& options) {
  // With no arguments zuvo-system only prints its usage. For example, an idle run of 150 ms gives
  // a limit of 1300 ms.
  auto idle = zuvoSystem({}, options).took;
  return std::chrono::milliseconds(1000) + 2 * idle;
}

TimedOutcome zuvoSystem(const std::vector<std::string>& args, const RunOptions& options) {
  std::vector<std::string> argv = {binary("zuvo-system")};
  argv.insert(argv.end(), args.begin(), args.end());
  // The steady clock times the whole run, from starting the process to its exit.
  auto start = std::chrono::steady_clock::now();
  auto outcome = run(argv, options);
  auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  return {outcome, took};
}

}  // namespace zuvo::test
