// calendar status and calendar request, and the gate in front of every other calendar request.
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "calendar_fixture.h"

using namespace zuvo::test;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// The usage text the request must show, both in the terminal question and in the notification
// body.
const char* kUsage = "Zuvo reads your calendar when you ask about it, and adds the events you allow.";

// zuvo-system in a session of its own, so without a controlling terminal; `env` on top of
// the home's environment.
Process startDetached(const CalendarHome& home, const std::vector<std::string>& args,
                      const EnvChanges& env = {}) {
  std::vector<std::string> argv{binary("zuvo-system")};
  argv.insert(argv.end(), args.begin(), args.end());
  StartOptions options;
  options.env = home.options().env;
  // An entry of `env` replaces the home's value of the same name.
  for (const auto& [k, v] : env) options.env[k] = v;
  options.err = Stream::null;
  // A new session has no controlling terminal, so the request has no terminal to ask on.
  options.session = true;
  return Process(argv, options);
}

}  // namespace

// Any other word after calendars= reads as denied, and a file without that key reads as
// notDetermined, as does a home with no privacy file yet.
TEST(Access, StatusReadsTheRecordedWord) {
  struct Case {
    std::string file, word;
  } cases[] = {
      {"calendars=granted\n", "granted"},
      {"calendars=denied\n", "denied"},
      {"calendars=restricted\n", "restricted"},
      {"calendars=writeOnly\n", "writeOnly"},
      {"calendars=notDetermined\n", "notDetermined"},
      {"speech=granted\n", "notDetermined"},
      {"calendars=bogus\n", "denied"},
      {"# nothing yet\n", "notDetermined"},
  };
  CalendarHome home("");
  EXPECT_EQ(home.answer({"calendar", "status"}).dump(), R"({"access":"notDetermined"})");
  // The first check runs before the privacy file's folder exists; the cases need the folder to
  // write the file.
  std::filesystem::create_directories(std::filesystem::path(home.privacyFile()).parent_path());
  for (auto& c : cases) {
    writeFile(home.privacyFile(), c.file);
    // A word after status is passed and ignored.
    EXPECT_EQ(home.answer({"calendar", "status", "ignored"})["access"], c.word) << c.file;
  }
}

TEST(Access, RequestAsksNothingOnceAnswered) {
  // Once an answer is recorded, request returns it and leaves the file just as it was.
  for (std::string word : {"denied", "restricted", "writeOnly", "granted"}) {
    CalendarHome home(word);
    EXPECT_EQ(home.answer({"calendar", "request"})["access"], word);
    EXPECT_EQ(readFile(home.privacyFile()), "calendars=" + word + "\n");
  }
}

TEST(Access, WithoutTerminalOrBusNothingIsAskedAndNothingRecorded) {
  CalendarHome home("");
  Process c = startDetached(home, {"calendar", "request"});
  // Nothing can ask here, so the request exits 0 with notDetermined and writes no file.
  EXPECT_EQ(c.wait(20s), 0);
  EXPECT_EQ(c.out(), "{\"access\":\"notDetermined\"}\n");
  EXPECT_FALSE(std::filesystem::exists(home.privacyFile()));
}

TEST(Access, EveryOtherRequestNeedsGrantedAccessBeforeLookingAtItsArguments) {
  for (std::string word : {"", "writeOnly", "denied", "restricted"}) {
    CalendarHome home(word);
    home.calendar("work", "Work");
    // Three of the lists are malformed (bad dates, plain text, a lone brace), so a no-access
    // answer shows that access is checked before any argument is parsed.
    for (auto args : std::vector<std::vector<std::string>>{{"calendar", "calendars"},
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
    // The question goes to the terminal, the answer line to the host.
    StartOptions options;
    options.env = home.options().env;
    options.in = options.err = Stream::terminal;
    Process child({binary("zuvo-system"), "calendar", "request"}, options);
    std::string asked = child.readTerminal("[y/N] ", 10s);
    EXPECT_NE(asked.find("Zuvo would like to access your calendars."), std::string::npos) << asked;
    EXPECT_NE(asked.find(kUsage), std::string::npos) << asked;
    size_t at = 0;
    // Sends the reply one line at a time, each with its newline; `at` ends just past the last
    // newline sent.
    for (size_t nl; (nl = c.reply.find('\n', at)) != std::string::npos; at = nl + 1) {
      child.writeTerminal(c.reply.substr(at, nl - at + 1));
      // Only when another line follows: waiting for the second prompt keeps the next line from
      // arriving before the request asks again.
      if (nl + 1 < c.reply.size()) child.readTerminal("y or n", 10s);
    }
    EXPECT_EQ(child.wait(20s), 0);
    EXPECT_EQ(child.out(), "{\"access\":\"" + c.word + "\"}\n") << c.reply;
    EXPECT_EQ(readFile(home.privacyFile()), "calendars=" + c.word + "\n");
  }
}

// A private session bus with a notification server that shows actions.
class NotificationServer {
 public:
  // Starts a private dbus-daemon, reads its address from the notice pipe, then starts a dbusmock
  // notification server on that bus; if no whole line arrives, the mock is not started.
  NotificationServer() {
    StartOptions busOptions;
    busOptions.out = busOptions.err = Stream::null;
    // Descriptor 3 is where --print-address=3 writes the bus address, ending with a newline.
    busOptions.noticeFd = 3;
    busOptions.grace = 10s;
    bus.emplace(
        std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=3"},
        busOptions);
    address = bus->readNotice("\n", 10s);
    if (address.empty() || address.back() != '\n') return;
    address.pop_back();
    StartOptions mockOptions;
    mockOptions.env["DBUS_SESSION_BUS_ADDRESS"] = address;
    mockOptions.out = mockOptions.err = Stream::null;
    mockOptions.endsWithTest = true;
    mockOptions.grace = 10s;
    mock.emplace(
        std::vector<std::string>{"/usr/bin/python3", "-m", "dbusmock", "--template",
                                 "notification_daemon", "-p", R"({"capabilities": "body actions"})"},
        mockOptions);
    // Up to 200 tries 50 ms apart, about 10 s, until the server answers GetServerInformation.
    for (int i = 0; i < 200 && !ready(); ++i) std::this_thread::sleep_for(50ms);
  }

  // Calls a method of the notification object on the private bus through gdbus and returns its
  // outcome.
  Outcome call(const std::string& method, const std::vector<std::string>& args = {}) const {
    std::vector<std::string> argv{"/usr/bin/gdbus",
                                  "call",
                                  "--session",
                                  "-d",
                                  "org.freedesktop.Notifications",
                                  "-o",
                                  "/org/freedesktop/Notifications",
                                  "-m",
                                  method};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions o;
    o.env["DBUS_SESSION_BUS_ADDRESS"] = address;
    return run(argv, o);
  }
  bool ready() const { return call("org.freedesktop.Notifications.GetServerInformation").status == 0; }
  std::string calls() const { return call("org.freedesktop.DBus.Mock.GetCalls").out; }
  void emit(const std::string& signal, const std::string& signature, const std::string& args) const {
    call("org.freedesktop.DBus.Mock.EmitSignal",
         {"org.freedesktop.Notifications", signal, signature, args});
  }

  std::string address;
  // Members are destroyed in reverse order, so mock, declared after bus, stops before the bus it
  // is connected to.
  std::optional<Process> bus, mock;  // the mock goes first
};

// Each signal is for notification 1, the id the test expects the request's notification to have; a
// close without an action leaves the access undetermined.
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
    Process child =
        startDetached(home, {"calendar", "request"}, {{"DBUS_SESSION_BUS_ADDRESS", server.address}});
    std::string calls;
    // Polls the mock's calls for up to about 10 s until the request has sent Notify.
    for (int i = 0; i < 200 && calls.find("'Notify'") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      calls = server.calls();
    }
    EXPECT_NE(calls.find(kUsage), std::string::npos) << calls;
    // The actions list pairs each key with its label: allow and deny.
    EXPECT_NE(calls.find("['allow', 'Allow', 'deny', \"Don't Allow\"]"), std::string::npos) << calls;
    // Someone else's notification answers nothing.
    server.emit("ActionInvoked", "us", "[<uint32 7>, <'allow'>]");
    server.emit(c.signal, c.signature, c.args);
    EXPECT_EQ(child.wait(20s), 0);
    EXPECT_EQ(child.out(), "{\"access\":\"" + c.word + "\"}\n") << c.args;
  }
}

// LD_DEBUG=files,libs makes the dynamic loader log each library it searches for and loads on
// standard error, which the trace lambda returns.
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
  // Listing calendars loads the store module from lib/zuvo and libical with it.
  EXPECT_NE(list.find("lib/zuvo/calendar.so"), std::string::npos) << list;
  EXPECT_NE(list.find("libical.so"), std::string::npos) << list;
  // Libraries are looked for in system folders only, never relative to the working folder.
  EXPECT_EQ(list.find("trying file=lib"), std::string::npos) << list;
}
