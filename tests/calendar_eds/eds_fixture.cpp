/*
 * Builds a private desktop session for EDS tests inside a temporary home. The constructor writes
 * D-Bus activation files for the EDS services, writes a bus config that listens in a folder under
 * the home, starts dbus-daemon and keeps the address the daemon reports. options() adds that
 * address, the keyfile GSettings backend and sanitizer settings to the home's own options. run,
 * answer, error, client and start all launch their processes with those options. edsCalendar and
 * setEdsDefault only write files for EDS to read; wedgeRegistry and killCalendarFactory act on
 * processes living on this bus.
 */
#include "eds_fixture.h"

#include "answer.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace zuvo::test {
namespace {

// Each row pairs a bus name with the program the bus runs when that name is first asked for; they
// become .service files only when `services` is true.
constexpr const char* kEdsServices[][2] = {
    {"org.gnome.evolution.dataserver.Sources5", "/usr/libexec/evolution-source-registry"},
    {"org.gnome.evolution.dataserver.Calendar8", "/usr/libexec/evolution-calendar-factory"},
    {"org.gnome.evolution.dataserver.AddressBook10", "/usr/libexec/evolution-addressbook-factory"},
};

}  // namespace

EdsDesktop::EdsDesktop(const std::string& access, bool services) : home(access) {
  namespace fs = std::filesystem;
  // `bus` is the folder the daemon creates its socket in (unix:dir); `serviceDir` holds the
  // activation files.
  std::string bus = home.path() + "/bus", serviceDir = home.path() + "/services";
  fs::create_directories(bus);
  fs::create_directories(serviceDir);
  // edsCalendar writes its .source files into this folder.
  fs::create_directories(home.path() + "/config/evolution/sources");
  if (services)
    for (auto& [name, exec] : kEdsServices)
      writeFile(serviceDir + "/" + name + ".service",
                std::string("[D-BUS Service]\nName=") + name + "\nExec=" + exec + "\n");
  // The default policy lets any client send to, own and eavesdrop on any name, so the test clients
  // and wedgeRegistry's script can claim EDS's names.
  writeFile(home.path() + "/bus.conf",
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:dir=" +
                bus +
                "</listen>\n"
                "<servicedir>" +
                serviceDir +
                "</servicedir>\n"
                "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");

  // The bus and what it activates inherit this environment; they form the bus's process
  // group, which goes as a whole at the end.
  StartOptions o;
  o.env = home.options().env;
  // With the keyfile backend, the key file written by setEdsDefault is what the EDS processes this
  // bus starts read.
  o.env["GSETTINGS_BACKEND"] = "keyfile";
  o.out = o.err = Stream::null;
  // Paired with --print-address=3: the daemon writes its address, ending in a newline, on
  // descriptor 3, while its ordinary output is discarded.
  o.noticeFd = 3;
  o.grace = std::chrono::seconds(10);
  bus_.emplace(
      std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" + home.path() + "/bus.conf",
                               "--nofork", "--print-address=3"},
      o);
  // Waits up to 30 s for a newline; text without one means the daemon exited or timed out before
  // reporting an address.
  address_ = bus_->readNotice("\n", std::chrono::seconds(30));
  if (address_.empty() || address_.back() != '\n')
    throw std::runtime_error("the private bus did not start");
  // The newline is dropped so the address can be used as DBUS_SESSION_BUS_ADDRESS unchanged.
  address_.pop_back();
}

EdsDesktop::~EdsDesktop() = default;

// The uid becomes the .source file's name; the calendar hangs under local-stub and uses the local
// backend.
void EdsDesktop::edsCalendar(const std::string& uid, const std::string& title, bool readOnly) {
  std::string text = "[Data Source]\nDisplayName=" + title +
                     "\nEnabled=true\nParent=local-stub\n\n"
                     "[Calendar]\nBackendName=local\n";
  // For a read-only calendar, an empty calendar file named after the uid is created and the source
  // points at it with Writable=false.
  if (readOnly) {
    // The local backend honours "Writable" for a calendar kept in a file of its own.
    std::string file = home.path() + "/" + uid + ".ics";
    writeFile(file, ics(""));
    text += "\n[Local Backend]\nCustomFile=" + file + "\nWritable=false\n";
  }
  writeFile(home.path() + "/config/evolution/sources/" + uid + ".source", text);
}

// Rewrites the whole key file, so a second call replaces the first default rather than adding to
// it.
void EdsDesktop::setEdsDefault(const std::string& uid) {
  std::filesystem::create_directories(home.path() + "/config/glib-2.0/settings");
  writeFile(home.path() + "/config/glib-2.0/settings/keyfile",
            "[org/gnome/evolution]\ndefault-calendar='" + uid + "'\n");
}

void EdsDesktop::wedgeRegistry() {
  StartOptions o;
  o.env = options().env;
  // The script claims the registry's name on the private bus, says "owned", then stops itself with
  // SIGSTOP: the name stays taken, but calls to it never get a reply.
  wedge_.emplace(
      std::vector<std::string>{"/usr/bin/python3", "-c",
                               "import os, signal, sys\n"
                               "from gi.repository import Gio\n"
                               "bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)\n"
                               "bus.call_sync('org.freedesktop.DBus', '/org/freedesktop/DBus', "
                               "'org.freedesktop.DBus', 'RequestName',\n"
                               "  __import__('gi').repository.GLib.Variant('(su)', "
                               "('org.gnome.evolution.dataserver.Sources5', 4)),\n"
                               "  None, 0, -1, None)\n"
                               "print('owned', flush=True)\n"
                               "os.kill(os.getpid(), signal.SIGSTOP)\n"},
      o);
  // Any other line, or none within 30 s, means the name was not taken; the script's stderr goes
  // into the error.
  if (wedge_->readLine(std::chrono::seconds(30)) != "owned")
    throw std::runtime_error("the name was not taken: " + wedge_->err());
}

int EdsDesktop::killCalendarFactory() {
  namespace fs = std::filesystem;
  // Only processes of the bus's own group: what this test's bus started.
  pid_t group = bus_->pid();
  std::vector<pid_t> killed;
  for (auto& entry : fs::directory_iterator("/proc")) {
    // Entries such as "self" parse as 0 and are skipped; getpgid returns -1 for a process that is
    // already gone, which never matches the group.
    pid_t pid = std::atoi(entry.path().filename().c_str());
    if (pid <= 0 || getpgid(pid) != group) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    std::getline(comm, name);
    // comm holds 15 characters: "evolution-calen" for the factory and its subprocesses.
    if (name.rfind("evolution-calen", 0) == 0 && kill(pid, SIGKILL) == 0) killed.push_back(pid);
  }
  // Gone once the bus (their parent) has reaped them; until then the name may look owned.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // One 10 s deadline covers every pid; the count is returned even if some were still not reaped
  // when it passed.
  for (pid_t pid : killed)
    while (getpgid(pid) == group && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return static_cast<int>(killed.size());
}

Process EdsDesktop::start(const std::vector<std::string>& args) const {
  return startSystem(args, options());
}

RunOptions EdsDesktop::options() const {
  RunOptions o = home.options();
  o.env["DBUS_SESSION_BUS_ADDRESS"] = address_;
  o.env["GSETTINGS_BACKEND"] = "keyfile";
  // Sanitizer builds: EDS's own leak is suppressed by name, which needs whole stacks.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Appended to any inherited ASAN_OPTIONS; when none is set, the value starts with ':'.
  o.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":fast_unwind_on_malloc=0";
  o.env["LSAN_OPTIONS"] = "print_suppressions=0:suppressions=" ZUVO_LSAN_SUPPRESSIONS;
  o.timeout = std::chrono::seconds(60);
  return o;
}

Outcome EdsDesktop::run(const std::vector<std::string>& args) const {
  // The zuvo-system binary goes first, followed by the caller's arguments.
  std::vector<std::string> argv{binary("zuvo-system")};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::run(argv, options());
}

nlohmann::json EdsDesktop::answer(const std::vector<std::string>& args, int status) const {
  // The outcome is handed to answerLine together with the expected exit status; error() passes 1.
  return answerLine(run(args), status);
}

std::string EdsDesktop::error(const std::vector<std::string>& args) const {
  return errorText(answer(args, 1));
}

std::string EdsDesktop::client(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"/usr/bin/python3", ZUVO_EDS_CLIENT};
  argv.insert(argv.end(), args.begin(), args.end());
  Outcome out = test::run(argv, options());
  // A non-zero status is recorded as a failure along with stderr, but stdout is still returned and
  // the test goes on.
  EXPECT_EQ(out.status, 0) << out.err;
  return out.out;
}

nlohmann::json EdsDesktop::clientJson(const std::vector<std::string>& args) const {
  // Parsing without exceptions: output that is not JSON gives a discarded value, so comparisons
  // fail instead of the test aborting.
  return nlohmann::json::parse(client(args), nullptr, false);
}

}  // namespace zuvo::test
