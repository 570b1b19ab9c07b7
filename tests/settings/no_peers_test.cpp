// The settings requests where nothing answers them, as on a build machine: no BlueZ, no
// desktop, no display and no backlight. Each answers as the operations say, and none hangs.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "peers.h"

namespace zuvo {
namespace {

struct Row {
  std::vector<std::string> args;
  std::string line;
  int status;
};

void expectRows(const std::vector<Row>& rows, const test::RunOptions& options) {
  for (const auto& row : rows) {
    std::string shown;
    for (const auto& a : row.args) shown += a + " ";
    auto r = test::zuvoSystem(row.args, options);
    EXPECT_EQ(r.outcome.out, row.line) << shown;
    EXPECT_EQ(r.outcome.status, row.status) << shown;
    EXPECT_EQ(r.outcome.err, "") << shown;
    EXPECT_LT(r.took, test::promptLimit(options)) << shown;
  }
}

class NoPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::showAtSysClass(emptySys.path())) GTEST_SKIP() << "a mount namespace needs root";
    options = test::noDesktop(home.path());
  }
  test::TempDir emptySys, home;
  test::RunOptions options;
};

TEST_F(NoPeers, EveryRowAnswersAtOnce) {
  expectRows({{{"bluetooth", "status"}, "{\"on\":false}\n", 0},
              {{"bluetooth", "off"}, "{\"on\":false}\n", 0},
              {{"appearance", "status"}, "{\"dark\":false}\n", 0},
              {{"appearance", "dark"}, "{\"dark\":true}\n", 0},
              {{"appearance", "light"}, "{\"dark\":false}\n", 0},
              {{"brightness", "status"}, test::externalOnlyLine, 1},
              {{"brightness", "50"}, test::externalOnlyLine, 1}},
             options);
}

TEST_F(NoPeers, SwitchingBluetoothOnWaitsThreeSecondsAndReportsOff) {
  auto r = test::zuvoSystem({"bluetooth", "on"}, options);
  EXPECT_EQ(r.outcome.out, "{\"on\":false}\n");
  EXPECT_EQ(r.outcome.status, 0);
  EXPECT_EQ(r.outcome.err, "");
  // 30 polls that never show the controller on, a pause of 100 ms after each, and no wait
  // on the absent bus.
  EXPECT_GE(r.took.count(), 3000);
  EXPECT_LT(r.took, std::chrono::milliseconds(3000) + test::promptLimit(options));
}

// A socket that takes connections and never says a word, named as both buses.
TEST_F(NoPeers, SilentBusesAreGivenUpWellInsideASecond) {
  std::string path = home / "silent";
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(fd, 16), 0);
  options.env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + path;
  options.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + path;
  expectRows({{{"bluetooth", "status"}, "{\"on\":false}\n", 0},
              {{"bluetooth", "off"}, "{\"on\":false}\n", 0},
              {{"appearance", "status"}, "{\"dark\":false}\n", 0},
              {{"appearance", "dark"}, "{\"dark\":true}\n", 0}},
             options);
  // dconf, GSettings' usual backend, writes through the session bus.
  options.env["GSETTINGS_BACKEND"] = "dconf";
  expectRows({{{"appearance", "status"}, "{\"dark\":false}\n", 0},
              {{"appearance", "dark"}, "{\"dark\":true}\n", 0},
              {{"appearance", "light"}, "{\"dark\":false}\n", 0}},
             options);
  close(fd);
}

// The exit status of zuvo-system run with `args` and standard output a pipe whose reader has
// gone, or 128 + the signal that ended it.
int statusWithLostLine(const std::vector<std::string>& args, const test::RunOptions& options) {
  std::vector<std::string> argv = {test::binary("zuvo-system")};
  argv.insert(argv.end(), args.begin(), args.end());
  test::StartOptions start;
  start.env = options.env;
  start.out = test::Stream::closed;
  start.err = test::Stream::null;
  start.sigpipeIgnored = true;  // what the host may have set aside is inherited, too
  return test::Process(argv, start).wait(options.timeout);
}

// Every request that talks to a bus (GDBus sets SIGPIPE aside when it connects) and one that
// does not: a line nobody reads ends the run by SIGPIPE, never with status 0.
TEST_F(NoPeers, ALineNobodyReadsIsNoSuccess) {
  test::PrivateBus bus(home.path());
  options.env["DBUS_SYSTEM_BUS_ADDRESS"] = bus.address();
  options.env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
  const std::vector<std::string> requests[] = {{"bluetooth", "status"},
                                               {"bluetooth", "off"},
                                               {"appearance", "status"},
                                               {"appearance", "dark"},
                                               {"brightness", "status"}};
  for (const auto& args : requests) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    EXPECT_EQ(statusWithLostLine(args, options), 128 + SIGPIPE);
  }
}

}  // namespace
}  // namespace zuvo
