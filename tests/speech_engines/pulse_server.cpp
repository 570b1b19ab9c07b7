#include "pulse_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace zuvo::test {

using namespace std::chrono_literals;

namespace {

RunOptions withEnv(std::map<std::string, std::optional<std::string>> env,
                   std::chrono::milliseconds timeout = 20s) {
  RunOptions options;
  options.env = std::move(env);
  options.timeout = timeout;
  return options;
}

}  // namespace

PulseServer::PulseServer(bool microphone) {
  std::string config =
      "load-module module-native-protocol-unix auth-anonymous=1 socket=" + dir_ / "native" + "\n"
      "load-module module-null-sink sink_name=fakespk rate=16000 channels=1 format=s16le norewinds=1\n"
      "set-default-sink fakespk\n";
  if (microphone)
    config +=
        "load-module module-remap-source master=fakespk.monitor source_name=fakemic\n"
        "set-default-source fakemic\n";
  writeFile(dir_ / "server.pa", config);
  writeFile(dir_ / "client.conf", "autospawn = no\n");

  // The server's own runtime folder and home: nothing of the machine's sessions is touched.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    if (kv.rfind("XDG_RUNTIME_DIR=", 0) && kv.rfind("HOME=", 0) && kv.rfind("PULSE_", 0))
      env.push_back(kv);
  }
  env.push_back("XDG_RUNTIME_DIR=" + dir_.path());
  env.push_back("HOME=" + dir_.path());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string configFile = dir_ / "server.pa";
  std::vector<std::string> argv{"/usr/bin/pulseaudio", "-n", "-F", configFile, "--daemonize=no",
                                "--exit-idle-time=-1"};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string log = dir_ / "server.log";
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, dir_.path().c_str());
  int rc = posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("can't start pulseaudio");

  for (auto deadline = std::chrono::steady_clock::now() + 15s;;) {
    if (access((dir_ / "native").c_str(), F_OK) == 0 &&
        run({"/usr/bin/pactl", "info"}, withEnv(clientEnv())).status == 0)
      return;
    if (std::chrono::steady_clock::now() > deadline || waitpid(pid_, nullptr, WNOHANG) == pid_) {
      stop();
      throw std::runtime_error("pulseaudio did not start: " + readFile(dir_ / "server.log"));
    }
    std::this_thread::sleep_for(50ms);
  }
}

PulseServer::~PulseServer() { stop(); }

void PulseServer::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status;
  for (auto deadline = std::chrono::steady_clock::now() + 10s;;) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  pid_ = -1;
}

std::map<std::string, std::optional<std::string>> PulseServer::clientEnv() const {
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
