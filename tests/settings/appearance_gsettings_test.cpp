// The appearance through the real framework object and the real user-default module:
// GSettings in its keyfile backend in a folder of the test's own, read back with the gsettings
// tool, and the desktop portal played by python3-dbusmock on a private session bus.
#include <gtest/gtest.h>

#include "peers.h"

namespace zuvo {
namespace {

class Appearance : public ::testing::Test {
 protected:
  // Google Test builds a new fixture for each test, so each test has its own home folder and fresh
  // options.
  void SetUp() override { options = test::noDesktop(home.path()); }

  std::string colorScheme() {
    auto r =
        test::run({"/usr/bin/gsettings", "get", "org.gnome.desktop.interface", "color-scheme"}, options);
    // The raw output, quotes and newline included, such as "'prefer-dark'\n".
    return r.out;
  }
  void setColorScheme(const std::string& scheme) {
    auto r = test::run(
        {"/usr/bin/gsettings", "set", "org.gnome.desktop.interface", "color-scheme", scheme}, options);
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // A portal whose Settings interface has `method` answering with `code`.
  void startPortal(const std::string& method, const std::string& code) {
    // The bus starts before the mock. dbusmock's AddMethod then gives the mock's main interface
    // ('') a method taking two strings ('ss') and returning a variant ('v'), with code as its
    // body. The bus address goes into options last, so only later runs see the portal.
    bus = std::make_unique<test::PrivateBus>(home.path());
    portal = test::startMock(*bus, false, "org.freedesktop.portal.Desktop",
                             {"org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                              "org.freedesktop.portal.Settings"},
                             home / "portal.log");
    bus->call("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
              "org.freedesktop.DBus.Mock.AddMethod",
              {"''", test::quoted(method), "'ss'", "'v'", test::quoted(code)});
    options.env["DBUS_SESSION_BUS_ADDRESS"] = bus->address();
  }

  test::Outcome zuvo(const std::vector<std::string>& args) {
    return test::zuvoSystem(args, options).outcome;
  }

  test::TempDir home;
  test::RunOptions options;
  // Members are destroyed in reverse order, so the portal is gone before its bus.
  std::unique_ptr<test::PrivateBus> bus;
  std::unique_ptr<test::Background> portal;
};

TEST_F(Appearance, DarkAsksGSettingsForPreferDark) {
  auto r = zuvo({"appearance", "dark"});
  EXPECT_EQ(r.out, "{\"dark\":true}\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(colorScheme(), "'prefer-dark'\n");
  EXPECT_EQ(zuvo({"appearance", "status"}).out, "{\"dark\":true}\n");
}

TEST_F(Appearance, LightAsksGSettingsForTheDefault) {
  setColorScheme("prefer-dark");
  auto r = zuvo({"appearance", "light"});
  EXPECT_EQ(r.out, "{\"dark\":false}\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(colorScheme(), "'default'\n");
  EXPECT_EQ(zuvo({"appearance", "status"}).out, "{\"dark\":false}\n");
}

TEST_F(Appearance, PreferLightIsNotDark) {
  setColorScheme("prefer-light");
  EXPECT_EQ(zuvo({"appearance", "status"}).out, "{\"dark\":false}\n");
}

TEST_F(Appearance, ThePortalAnswersBeforeGSettings) {
  // In the portal's color-scheme setting, 1 means prefer dark.
  startPortal("ReadOne", "ret = dbus.UInt32(1, variant_level=1)");
  auto r = zuvo({"appearance", "status"});
  EXPECT_EQ(r.out, "{\"dark\":true}\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(Appearance, APortalWithNoPreferenceOutweighsGSettings) {
  setColorScheme("prefer-dark");
  // 0 means no preference. It reads as not dark, even though GSettings says prefer-dark.
  startPortal("ReadOne", "ret = dbus.UInt32(0, variant_level=1)");
  EXPECT_EQ(zuvo({"appearance", "status"}).out, "{\"dark\":false}\n");
}

TEST_F(Appearance, AnOlderPortalIsReadThroughRead) {
  // Read answers the value inside a second variant.
  startPortal("Read", "ret = dbus.UInt32(1, variant_level=2)");
  EXPECT_EQ(zuvo({"appearance", "status"}).out, "{\"dark\":true}\n");
}

// A NotFound error from the portal sends the question on to GSettings, which says dark.
TEST_F(Appearance, APortalWithoutTheKeyLeavesItToGSettings) {
  setColorScheme("prefer-dark");
  startPortal("ReadOne",
              "raise dbus.exceptions.DBusException('no such key', "
              "name='org.freedesktop.portal.Error.NotFound')");
  EXPECT_EQ(zuvo({"appearance", "status"}).out, "{\"dark\":true}\n");
}

// The mock's ReadOne sleeps 5 seconds. The answer still comes from GSettings, with no error
// output, within promptLimit.
TEST_F(Appearance, APortalThatNeverAnswersIsGivenUpWellInsideASecond) {
  setColorScheme("prefer-dark");
  startPortal("ReadOne", "__import__('time').sleep(5)");
  auto r = test::zuvoSystem({"appearance", "status"}, options);
  EXPECT_EQ(r.outcome.out, "{\"dark\":true}\n");
  EXPECT_EQ(r.outcome.err, "");
  EXPECT_LT(r.took, test::promptLimit(options));
}

}  // namespace
}  // namespace zuvo
