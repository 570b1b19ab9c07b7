/*
 * Starts a private sound server under the object's own temporary folder and drives it only through
 * pactl and paplay run with clientEnv(), so nothing reaches the machine's own session. PulseAudio
 * is one process reading a generated script; PipeWire is four processes started in a fixed order,
 * each waited for through the socket or file it creates before the next one that needs it. Both
 * paths end with a null sink and, on request, a source remapped from its monitor set as the
 * defaults. The servers_ vector records start order, and stop() walks it backwards. A start that
 * fails stops what it launched before throwing with the log.
 */
#include "pulse_server.h"

#include <signal.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace zuvo::test {

using namespace std::chrono_literals;

namespace {

// Timeout defaults to 20 s for quick pactl calls; play() passes two minutes because paplay returns
// only after playing in real time.
RunOptions withEnv(EnvChanges env, std::chrono::milliseconds timeout = 20s) {
  RunOptions options;
  options.env = std::move(env);
  options.timeout = timeout;
  return options;
}

}  // namespace

PulseServer::PulseServer(bool microphone, SoundServer kind) : kind_(kind) {
  // Any kind other than pulseaudio takes the PipeWire path.
  if (kind == SoundServer::pulseaudio) startPulseAudio(microphone);
  else startPipeWire(microphone);
}

// Tests may call stop() earlier, as when checking a refused connection; the destructor still stops
// whatever remains.
PulseServer::~PulseServer() { stop(); }

void PulseServer::startPulseAudio(bool microphone) {
  // Must be set before waitForAnswer(), which polls for this path, and before clientEnv() builds
  // PULSE_SERVER from it.
  socket_ = dir_ / "native";
  // The null sink is 16 kHz mono s16le to match the raw recordings, and it is the default sink so
  // paplay plays into it.
  std::string config =
      "load-module module-native-protocol-unix auth-anonymous=1 socket=" + socket_ +
      "\n"
      "load-module module-null-sink sink_name=fakespk rate=16000 channels=1 format=s16le norewinds=1\n"
      "set-default-sink fakespk\n";
  // Without this the default source stays the sink's monitor, which the engine treats as no
  // microphone.
  if (microphone)
    config +=
        "load-module module-remap-source master=fakespk.monitor source_name=fakemic\n"
        "set-default-source fakemic\n";
  writeFile(dir_ / "server.pa", config);
  // With autospawn off, a client that cannot reach the socket fails instead of starting a server
  // of its own.
  writeFile(dir_ / "client.conf", "autospawn = no\n");

  // The server's own runtime folder and home: nothing of the machine's sessions is touched.
  StartOptions options;
  options.env = {{"XDG_RUNTIME_DIR", dir_.path()}, {"HOME", dir_.path()}, {"PULSE_*", std::nullopt}};
  options.cwd = dir_.path();
  options.out = options.err = Stream::log;
  options.log = dir_ / "server.log";
  options.grace = 10s;
  // -n skips the default script so only server.pa loads; --daemonize=no keeps the server a child
  // that can be signalled and waited for; exit-idle-time=-1 keeps it alive between clients.
  servers_.emplace_back(std::vector<std::string>{"/usr/bin/pulseaudio", "-n", "-F", dir_ / "server.pa",
                                                 "--daemonize=no", "--exit-idle-time=-1"},
                        options);
  waitForAnswer(dir_ / "server.log");
}

// PipeWire as a desktop runs it: the graph, its session manager (which links streams and
// keeps the default source) and the PulseAudio protocol server, each on the folder's runtime
// folder, and a session bus of their own for wireplumber. The devices are made through the
// protocol, as a user's modules would be.
void PulseServer::startPipeWire(bool microphone) {
  // pipewire-pulse creates its socket under the runtime folder's pulse directory, not directly in
  // it.
  socket_ = dir_ / "pulse/native";
  writeFile(dir_ / "client.conf", "autospawn = no\n");
  EnvChanges env{{"XDG_RUNTIME_DIR", dir_.path()},
                 {"HOME", dir_.path()},
                 {"XDG_CONFIG_HOME", dir_ / "config"},
                 {"XDG_STATE_HOME", dir_ / "state"},
                 {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir_ / "bus"},
                 {"PIPEWIRE_*", std::nullopt},
                 {"PULSE_*", std::nullopt},
                 {"DISPLAY", std::nullopt},
                 {"WAYLAND_DISPLAY", std::nullopt}};
  // Each launch appends to servers_, so servers_.back() is always the process just started.
  auto launch = [&](std::vector<std::string> argv, const std::string& log) {
    StartOptions options;
    options.env = env;
    options.cwd = dir_.path();
    options.out = options.err = Stream::log;
    options.log = dir_ / log;
    options.grace = 10s;
    servers_.emplace_back(argv, options);
  };
  // Polls every 20 ms for up to 15 s; it checks only servers_.back(), so it must follow the launch
  // of the process that makes the path.
  auto waitFor = [&](const std::string& path, const std::string& log) {
    for (auto deadline = std::chrono::steady_clock::now() + 15s; access(path.c_str(), F_OK) != 0;) {
      if (std::chrono::steady_clock::now() > deadline || !servers_.back().running()) {
        // A throwing constructor never runs the destructor, so the processes already started are
        // stopped here.
        stop();
        throw std::runtime_error(path + " did not appear: " + readFile(dir_ / log));
      }
      std::this_thread::sleep_for(20ms);
    }
  };
  // The bus comes first because wireplumber needs it, and pipewire-0 must exist before wireplumber
  // and pipewire-pulse connect; wireplumber's readiness is instead shown by the defaults loop
  // below.
  launch({"/usr/bin/dbus-daemon", "--session", "--nofork", "--address=unix:path=" + dir_ / "bus"},
         "dbus.log");
  waitFor(dir_ / "bus", "dbus.log");
  launch({"/usr/bin/pipewire"}, "pipewire.log");
  waitFor(dir_ / "pipewire-0", "pipewire.log");
  launch({"/usr/bin/wireplumber"}, "wireplumber.log");
  launch({"/usr/bin/pipewire-pulse"}, "pipewire-pulse.log");
  waitForAnswer(dir_ / "pipewire-pulse.log");

  pactl({"load-module", "module-null-sink", "sink_name=fakespk", "rate=16000", "channels=1",
         "format=s16le"});
  if (microphone)
    pactl({"load-module", "module-remap-source", "master=fakespk.monitor", "source_name=fakemic"});
  // The session manager keeps the defaults; it may take a moment to know the new devices.
  for (auto deadline = std::chrono::steady_clock::now() + 10s;;) {
    pactl({"set-default-sink", "fakespk"});
    if (microphone) pactl({"set-default-source", "fakemic"});
    auto info = run({"/usr/bin/pactl", "info"}, withEnv(clientEnv())).out;
    if (info.find("Default Sink: fakespk") != std::string::npos &&
        (!microphone || info.find("Default Source: fakemic") != std::string::npos))
      return;
    if (std::chrono::steady_clock::now() > deadline) {
      stop();
      throw std::runtime_error("PipeWire kept other defaults: " + info);
    }
    std::this_thread::sleep_for(50ms);
  }
}

// Ready means the socket file exists and `pactl info` exits 0; a server that exits early fails at
// once rather than after 15 s.
void PulseServer::waitForAnswer(const std::string& log) {
  for (auto deadline = std::chrono::steady_clock::now() + 15s;;) {
    if (access(socket_.c_str(), F_OK) == 0 &&
        run({"/usr/bin/pactl", "info"}, withEnv(clientEnv())).status == 0)
      return;
    if (std::chrono::steady_clock::now() > deadline || !servers_.back().running()) {
      stop();
      throw std::runtime_error(std::string(nameOf(kind_)) + " did not start: " + readFile(log));
    }
    std::this_thread::sleep_for(50ms);
  }
}

void PulseServer::pactl(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/usr/bin/pactl"};
  argv.insert(argv.end(), args.begin(), args.end());
  run(argv, withEnv(clientEnv()));
}

// Thawing first lets processes halted by freeze() act on the stop; stopping in reverse ends
// pipewire-pulse and wireplumber before pipewire and the bus.
void PulseServer::stop() {
  thaw();
  for (auto it = servers_.rbegin(); it != servers_.rend(); ++it) it->stop();
}

void PulseServer::freeze() {
  for (auto& server : servers_)
    if (server.running()) server.signal(SIGSTOP);
}

void PulseServer::thaw() {
  for (auto& server : servers_)
    if (server.running()) server.signal(SIGCONT);
}

// Unloads by module name, which removes fakemic; a failure throws with pactl's standard error.
void PulseServer::removeMicrophone() {
  auto removed = run({"/usr/bin/pactl", "unload-module", "module-remap-source"}, withEnv(clientEnv()));
  if (removed.status != 0) throw std::runtime_error("pactl unload-module: " + removed.err);
}

EnvChanges PulseServer::clientEnv() const {
  // A home and runtime folder of its own too: a client writes its cookie and runtime link
  // there, not into the machine's.
  return {{"HOME", dir_.path()},
          {"XDG_RUNTIME_DIR", dir_.path()},
          {"PULSE_SERVER", "unix:" + socket_},
          {"PULSE_CLIENTCONFIG", dir_ / "client.conf"},
          {"PULSE_COOKIE", std::nullopt},
          {"PULSE_SINK", std::nullopt},
          {"PULSE_SOURCE", std::nullopt}};
}

// The remap module's own stream reads from the monitor, so only the application.name line
// identifies the client; for "engine test" it looks for application.name = "engine test".
bool PulseServer::waitForCapture(const std::string& application, std::chrono::milliseconds limit) {
  // The remapped microphone itself records from the monitor: look for the application.
  std::string wanted = "application.name = \"" + application + "\"";
  for (auto deadline = std::chrono::steady_clock::now() + limit;;) {
    auto listed = run({"/usr/bin/pactl", "list", "source-outputs"}, withEnv(clientEnv()));
    if (listed.out.find(wanted) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
}

// Options come before the file, as paplay expects; a non-zero exit throws with paplay's standard
// error.
void PulseServer::play(const std::string& file, const std::vector<std::string>& paplayOptions) {
  std::vector<std::string> argv{"/usr/bin/paplay"};
  argv.insert(argv.end(), paplayOptions.begin(), paplayOptions.end());
  argv.push_back(file);
  auto played = run(argv, withEnv(clientEnv(), std::chrono::minutes(2)));
  if (played.status != 0) throw std::runtime_error("paplay " + file + ": " + played.err);
}

}  // namespace zuvo::test
