#include "pulse_server.h"

#include <unistd.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace zuvo::test {

using namespace std::chrono_literals;

namespace {

RunOptions withEnv(EnvChanges env, std::chrono::milliseconds timeout = 20s) {
  RunOptions options;
  options.env = std::move(env);
  options.timeout = timeout;
  return options;
}

}  // namespace

PulseServer::PulseServer(bool microphone) {
  std::string config =
      "load-module module-native-protocol-unix auth-anonymous=1 socket=" + dir_ / "native" +
      "\n"
      "load-module module-null-sink sink_name=fakespk rate=16000 channels=1 format=s16le norewinds=1\n"
      "set-default-sink fakespk\n";
  if (microphone)
    config +=
        "load-module module-remap-source master=fakespk.monitor source_name=fakemic\n"
        "set-default-source fakemic\n";
  writeFile(dir_ / "server.pa", config);
  writeFile(dir_ / "client.conf", "autospawn = no\n");

  // The server's own runtime folder and home: nothing of the machine's sessions is touched.
  StartOptions options;
  options.env = {{"XDG_RUNTIME_DIR", dir_.path()}, {"HOME", dir_.path()}, {"PULSE_*", std::nullopt}};
  options.cwd = dir_.path();
  options.out = options.err = Stream::log;
  options.log = dir_ / "server.log";
  options.grace = 10s;
  server_.emplace(std::vector<std::string>{"/usr/bin/pulseaudio", "-n", "-F", dir_ / "server.pa",
                                           "--daemonize=no", "--exit-idle-time=-1"},
                  options);

  for (auto deadline = std::chrono::steady_clock::now() + 15s;;) {
    if (access((dir_ / "native").c_str(), F_OK) == 0 &&
        run({"/usr/bin/pactl", "info"}, withEnv(clientEnv())).status == 0)
      return;
    if (std::chrono::steady_clock::now() > deadline || !server_->running()) {
      stop();
      throw std::runtime_error("pulseaudio did not start: " + readFile(dir_ / "server.log"));
    }
    std::this_thread::sleep_for(50ms);
  }
}

PulseServer::~PulseServer() { stop(); }

void PulseServer::stop() {
  if (server_) server_->stop();
}

EnvChanges PulseServer::clientEnv() const {
  // A home and runtime folder of its own too: a client writes its cookie and runtime link
  // there, not into the machine's.
  return {{"HOME", dir_.path()},
          {"XDG_RUNTIME_DIR", dir_.path()},
          {"PULSE_SERVER", "unix:" + dir_ / "native"},
          {"PULSE_CLIENTCONFIG", dir_ / "client.conf"},
          {"PULSE_COOKIE", std::nullopt},
          {"PULSE_SINK", std::nullopt},
          {"PULSE_SOURCE", std::nullopt}};
}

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

void PulseServer::play(const std::string& file, const std::vector<std::string>& paplayOptions) {
  std::vector<std::string> argv{"/usr/bin/paplay"};
  argv.insert(argv.end(), paplayOptions.begin(), paplayOptions.end());
  argv.push_back(file);
  auto played = run(argv, withEnv(clientEnv(), std::chrono::minutes(2)));
  if (played.status != 0) throw std::runtime_error("paplay " + file + ": " + played.err);
}

}  // namespace zuvo::test
