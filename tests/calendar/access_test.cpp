// calendar status and calendar request, and the gate in front of every other calendar request.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "calendar_fixture.h"

using namespace zuvo::test;
using nlohmann::json;

namespace {

const char* kUsage = "Zuvo reads your calendar when you ask about it, and adds the events you allow.";

std::vector<char*> cStrings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

std::vector<std::string> envOf(const RunOptions& o, const std::map<std::string, std::string>& more = {}) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    env[kv.substr(0, kv.find('='))] = kv.substr(kv.find('=') + 1);
  }
  for (auto& [k, v] : o.env) {
    if (v) env[k] = *v;
    else env.erase(k);
  }
  for (auto& [k, v] : more) env[k] = v;
  std::vector<std::string> out;
  for (auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

// Reads what is there within `ms` milliseconds, until `until` appears (when given).
std::string readFor(int fd, int ms, const std::string& until = "") {
  std::string got;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
    if (!until.empty() && got.find(until) != std::string::npos) break;
  }
  return got;
}

int waitExit(pid_t pid) {
  for (int i = 0; i < 400; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

// zuvo-system in a session of its own, with standard output on a pipe.
struct Child {
  pid_t pid = -1;
  int out = -1;
};

Child startDetached(const CalendarHome& home, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env = {}) {
  std::vector<std::string> argv{binary("zuvo-system")};
  argv.insert(argv.end(), args.begin(), args.end());
  auto envs = envOf(home.options(), env);
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no controlling terminal
    dup2(pipeFds[1], 1);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 2);
    execve(argv[0].c_str(), cStrings(argv).data(), cStrings(envs).data());
    _exit(127);
  }
  close(pipeFds[1]);
  return {pid, pipeFds[0]};
}

}  // namespace

TEST(Access, StatusReadsTheRecordedWord) {
  struct Case {
    std::string file, word;
  } cases[] = {
      {"calendars=granted\n", "granted"},     {"calendars=denied\n", "denied"},
      {"calendars=restricted\n", "restricted"}, {"calendars=writeOnly\n", "writeOnly"},
      {"calendars=notDetermined\n", "notDetermined"}, {"speech=granted\n", "notDetermined"},
      {"calendars=bogus\n", "denied"},        {"# nothing yet\n", "notDetermined"},
  };
  CalendarHome home("");
  EXPECT_EQ(home.answer({"calendar", "status"}).dump(), R"({"access":"notDetermined"})");
  std::filesystem::create_directories(std::filesystem::path(home.privacyFile()).parent_path());
  for (auto& c : cases) {
    writeFile(home.privacyFile(), c.file);
    EXPECT_EQ(home.answer({"calendar", "status", "ignored"})["access"], c.word) << c.file;
  }
}

TEST(Access, RequestAsksNothingOnceAnswered) {
  for (std::string word : {"denied", "restricted", "writeOnly", "granted"}) {
    CalendarHome home(word);
    EXPECT_EQ(home.answer({"calendar", "request"})["access"], word);
    EXPECT_EQ(readFile(home.privacyFile()), "calendars=" + word + "\n");
  }
}

TEST(Access, WithoutTerminalOrBusNothingIsAskedAndNothingRecorded) {
  CalendarHome home("");
  Child c = startDetached(home, {"calendar", "request"});
  EXPECT_EQ(readFor(c.out, 10000, "\n"), "{\"access\":\"notDetermined\"}\n");
  EXPECT_EQ(waitExit(c.pid), 0);
  close(c.out);
  EXPECT_FALSE(std::filesystem::exists(home.privacyFile()));
}

TEST(Access, EveryOtherRequestNeedsGrantedAccessBeforeLookingAtItsArguments) {
  for (std::string word : {"", "writeOnly", "denied", "restricted"}) {
    CalendarHome home(word);
    home.calendar("work", "Work");
    for (auto args : std::vector<std::vector<std::string>>{
             {"calendar", "calendars"},
             {"calendar", "events", "bad", "worse"},
             {"calendar", "add", "Lunch at noon"},
             {"calendar", "remove", "{"}}) {
      EXPECT_EQ(home.error(args), "no-access") << word << " " << args[1];
    }
  }
}

TEST(Access, AskedOnTheTerminalTheAnswerIsRecorded) {
  struct Case {
    std::string reply, word;
  } cases[] = {{"yes\n", "granted"}, {"n\n", "denied"}, {"maybe\ny\n", "granted"}, {"\n", "denied"}};
  for (auto& c : cases) {
    CalendarHome home("");
    std::vector<std::string> argv{binary("zuvo-system"), "calendar", "request"};
    auto envs = envOf(home.options());
    int outPipe[2];
    ASSERT_EQ(pipe(outPipe), 0);
    int terminal = -1;
    pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      dup2(outPipe[1], 1);  // the answer line goes to the host, the question to the terminal
      execve(argv[0].c_str(), cStrings(argv).data(), cStrings(envs).data());
      _exit(127);
    }
    close(outPipe[1]);
    std::string asked = readFor(terminal, 10000, "[y/N] ");
    EXPECT_NE(asked.find("Zuvo would like to access your calendars."), std::string::npos) << asked;
    EXPECT_NE(asked.find(kUsage), std::string::npos) << asked;
    size_t at = 0;
    for (size_t nl; (nl = c.reply.find('\n', at)) != std::string::npos; at = nl + 1) {
      std::string line = c.reply.substr(at, nl - at + 1);
      ASSERT_EQ(write(terminal, line.data(), line.size()), static_cast<ssize_t>(line.size()));
      if (nl + 1 < c.reply.size()) readFor(terminal, 10000, "y or n");
    }
    EXPECT_EQ(readFor(outPipe[0], 10000, "\n"), "{\"access\":\"" + c.word + "\"}\n") << c.reply;
    EXPECT_EQ(waitExit(pid), 0);
    close(outPipe[0]);
    close(terminal);
    EXPECT_EQ(readFile(home.privacyFile()), "calendars=" + c.word + "\n");
  }
}

// A private session bus with a notification server that shows actions.
class NotificationServer {
 public:
  NotificationServer() {
    auto out = run({"/usr/bin/dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"});
    auto l = lines(out.out);
    if (l.size() < 2) return;
    address = l[0];
    busPid = std::stoi(l[1]);
    mockPid = fork();
    if (mockPid == 0) {
      setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      execl("/usr/bin/python3", "python3", "-m", "dbusmock", "--template", "notification_daemon", "-p",
            R"({"capabilities": "body actions"})", nullptr);
      _exit(127);
    }
    for (int i = 0; i < 200 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~NotificationServer() {
    if (mockPid > 0) kill(mockPid, SIGTERM), waitpid(mockPid, nullptr, 0);
    if (busPid > 0) kill(busPid, SIGTERM);
  }

  Outcome call(const std::string& method, const std::vector<std::string>& args = {}) const {
    std::vector<std::string> argv{"/usr/bin/gdbus", "call", "--session", "-d", "org.freedesktop.Notifications",
                                  "-o", "/org/freedesktop/Notifications", "-m", method};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions o;
    o.env["DBUS_SESSION_BUS_ADDRESS"] = address;
    return run(argv, o);
  }
  bool ready() const { return call("org.freedesktop.Notifications.GetServerInformation").status == 0; }
  std::string calls() const { return call("org.freedesktop.DBus.Mock.GetCalls").out; }
  void emit(const std::string& signal, const std::string& signature, const std::string& args) const {
    call("org.freedesktop.DBus.Mock.EmitSignal", {"org.freedesktop.Notifications", signal, signature, args});
  }

  std::string address;
  pid_t busPid = -1, mockPid = -1;
};

TEST(Access, AskedByDesktopNotificationTheActionDecides) {
  struct Case {
    std::string signal, signature, args, word;
  } cases[] = {
      {"ActionInvoked", "us", "[<uint32 1>, <'allow'>]", "granted"},
      {"ActionInvoked", "us", "[<uint32 1>, <'deny'>]", "denied"},
      {"NotificationClosed", "uu", "[<uint32 1>, <uint32 2>]", "notDetermined"},
  };
  for (auto& c : cases) {
    NotificationServer server;
    ASSERT_TRUE(server.ready());
    CalendarHome home("");
    Child child = startDetached(home, {"calendar", "request"}, {{"DBUS_SESSION_BUS_ADDRESS", server.address}});
    std::string calls;
    for (int i = 0; i < 200 && calls.find("'Notify'") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      calls = server.calls();
    }
    EXPECT_NE(calls.find(kUsage), std::string::npos) << calls;
    EXPECT_NE(calls.find("['allow', 'Allow', 'deny', \"Don't Allow\"]"), std::string::npos) << calls;
    // Someone else's notification answers nothing.
    server.emit("ActionInvoked", "us", "[<uint32 7>, <'allow'>]");
    server.emit(c.signal, c.signature, c.args);
    EXPECT_EQ(readFor(child.out, 10000, "\n"), "{\"access\":\"" + c.word + "\"}\n") << c.args;
    EXPECT_EQ(waitExit(child.pid), 0);
    close(child.out);
  }
}

TEST(Access, StatusLoadsNeitherLibicalNorGlibAndTheStoreOnlyFromItsModule) {
  CalendarHome home;
  home.calendar("work", "Work");
  RunOptions o = home.options();
  o.env["LD_DEBUG"] = "files,libs";
  auto trace = [&](std::vector<std::string> args) {
    args.insert(args.begin(), binary("zuvo-system"));
    return run(args, o).err;
  };
  std::string status = trace({"calendar", "status"});
  EXPECT_EQ(status.find("libical"), std::string::npos) << status;
  EXPECT_EQ(status.find("libglib"), std::string::npos) << status;
  std::string list = trace({"calendar", "calendars"});
  EXPECT_NE(list.find("lib/zuvo/calendar.so"), std::string::npos) << list;
  EXPECT_NE(list.find("libical.so"), std::string::npos) << list;
  // Libraries are looked for in system folders only, never relative to the working folder.
  EXPECT_EQ(list.find("trying file=lib"), std::string::npos) << list;
}
