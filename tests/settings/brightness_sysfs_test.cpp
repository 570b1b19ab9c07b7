// Display brightness through the real framework object, against a made-up /sys/class (DRM
// connectors and backlight devices) bind-mounted in a mount namespace of the test's own, with
// logind played by python3-dbusmock's logind template on a private system bus.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "peers.h"

namespace zuvo {
namespace {

// SetUp creates drm and backlight inside sys and binds sys at /sys/class for this process. The
// zuvo-system runs it starts inherit that view. Files written later into sys show through the
// bind, so the helpers below edit what zuvo-system reads. logind is started only by the tests that
// call startLogind.
class Brightness : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir((sys / "drm").c_str(), 0755);
    mkdir((sys / "backlight").c_str(), 0755);
    // showAtSysClass needs a mount namespace, so without root the whole test is skipped rather
    // than failed.
    if (!test::showAtSysClass(sys.path())) GTEST_SKIP() << "a mount namespace needs root";
    options = test::noDesktop(home.path());
  }

  // The status file ends in a newline, as sysfs attribute files do.
  void connector(const std::string& name, const std::string& status = "connected") {
    mkdir((sys / "drm/" + name).c_str(), 0755);
    test::writeFile(sys / "drm/" + name + "/status", status + "\n");
  }
  // A backlight device; a raw one may name the connector it belongs to.
  void backlight(const std::string& name, const std::string& type, int brightness, int max,
                 const std::string& connector = "") {
    std::string folder = sys / "backlight/" + name;
    mkdir(folder.c_str(), 0755);
    test::writeFile(folder + "/type", type + "\n");
    test::writeFile(folder + "/brightness", std::to_string(brightness) + "\n");
    test::writeFile(folder + "/max_brightness", std::to_string(max) + "\n");
    // From /sys/class/backlight/<name>/device, the path ../../drm/<connector> resolves to
    // /sys/class/drm/<connector>. No check is made that the target exists.
    if (!connector.empty()) symlink(("../../drm/" + connector).c_str(), (folder + "/device").c_str());
  }
  // stoi stops at the trailing newline.
  int brightnessOf(const std::string& name) {
    return std::stoi(test::readFile(sys / "backlight/" + name + "/brightness"));
  }

  // logind with the caller's session ("auto"), whose SetBrightness writes the device's file
  // and notes the call.
  void startLogind() {
    bus = std::make_unique<test::PrivateBus>(home.path());
    logind = test::startMock(*bus, true, "org.freedesktop.login1", {"--template", "logind"},
                             home / "logind.log");
    // The AddSession arguments are: session id "auto", seat0, uid 0, user root, and active.
    bus->call("org.freedesktop.login1", "/org/freedesktop/login1",
              "org.freedesktop.DBus.Mock.AddSession",
              {"'auto'", "'seat0'", "uint32 0", "'root'", "true"});
    // This replaces SetBrightness with one taking (subsystem, name, value) and returning nothing.
    // It writes the value through /sys/class, which the mock sees as well because it was started
    // after the bind. It then appends "subsystem name value;" to logind-calls, so each call leaves
    // exactly one entry.
    bus->call("org.freedesktop.login1", "/org/freedesktop/login1/session/auto",
              "org.freedesktop.DBus.Mock.AddMethod",
              {"'org.freedesktop.login1.Session'", "'SetBrightness'", "'ssu'", "''",
               test::quoted("open('/sys/class/' + args[0] + '/' + args[1] + '/brightness', "
                            "'w').write(str(args[2])); open('" +
                            home / "logind-calls" +
                            "', 'a').write(args[0] + ' ' + args[1] + ' ' + str(args[2]) + "
                            "';')")});
    // This is set only after the mock owns org.freedesktop.login1, so runs after this point find
    // logind at once.
    options.env["DBUS_SYSTEM_BUS_ADDRESS"] = bus->address();
  }
  // logind-calls exists only once SetBrightness has run at least once.
  std::string logindCalls() { return test::readFile(home / "logind-calls"); }

  test::TimedOutcome zuvo(const std::vector<std::string>& args) {
    return test::zuvoSystem(args, options);
  }

  test::TempDir sys, home;
  test::RunOptions options;
  std::unique_ptr<test::PrivateBus> bus;
  std::unique_ptr<test::Background> logind;
};

// Two connectors are connected, but only the eDP one has a backlight. 375 out of 1000 is 37.5 %,
// which is reported as 38.
TEST_F(Brightness, StatusReadsTheBuiltInPanelsBacklight) {
  connector("card0-HDMI-A-1");
  connector("card0-eDP-1");
  backlight("intel_backlight", "raw", 375, 1000, "card0-eDP-1");
  auto r = zuvo({"brightness", "status"});
  EXPECT_EQ(r.outcome.out, "{\"percent\":38}\n");
  EXPECT_EQ(r.outcome.status, 0);
  EXPECT_EQ(r.outcome.err, "");
}

TEST_F(Brightness, SetGoesThroughLogindAndIsReadBack) {
  connector("card0-eDP-1");
  backlight("intel_backlight", "raw", 100, 1000, "card0-eDP-1");
  startLogind();
  // 40 % of 1000 is 400. It reaches the file through logind, in one call naming the backlight
  // subsystem.
  auto r = zuvo({"brightness", "40"});
  EXPECT_EQ(r.outcome.out, "{\"percent\":40}\n");
  EXPECT_EQ(r.outcome.status, 0);
  EXPECT_EQ(r.outcome.err, "");
  EXPECT_EQ(brightnessOf("intel_backlight"), 400);
  EXPECT_EQ(logindCalls(), "backlight intel_backlight 400;");
}

// There is no device link here, and the system bus names no socket. Even so, the request succeeds
// by writing the file directly.
TEST_F(Brightness, WithoutLogindTheFileIsWritten) {
  connector("card0-eDP-1");
  backlight("intel_backlight", "raw", 100, 1000);
  auto r = zuvo({"brightness", "70"});
  EXPECT_EQ(r.outcome.out, "{\"percent\":70}\n");
  EXPECT_EQ(r.outcome.status, 0);
  EXPECT_EQ(brightnessOf("intel_backlight"), 700);
  EXPECT_LT(r.took, test::promptLimit(options));
}

// With a maximum of 255, 150 % is clamped to 100 and writes 255; -20 % is clamped to 0 and writes
// 0.
TEST_F(Brightness, OutOfRangePercentagesAreClamped) {
  connector("card0-eDP-1");
  backlight("intel_backlight", "raw", 100, 255);
  EXPECT_EQ(zuvo({"brightness", "150"}).outcome.out, "{\"percent\":100}\n");
  EXPECT_EQ(brightnessOf("intel_backlight"), 255);
  EXPECT_EQ(zuvo({"brightness", "-20"}).outcome.out, "{\"percent\":0}\n");
  EXPECT_EQ(brightnessOf("intel_backlight"), 0);
}

// The readings would be: firmware 6/15 = 40 %, platform 2/10 = 20 %, raw 10/1000 = 1 %. So 40
// means the firmware device was read. Setting 60 % writes 0.6 × 15 = 9 there and leaves the other
// two untouched.
TEST_F(Brightness, FirmwareBacklightComesBeforePlatformAndRaw) {
  connector("card0-eDP-1");
  backlight("intel_backlight", "raw", 10, 1000, "card0-eDP-1");
  backlight("thinkpad_screen", "platform", 2, 10);
  backlight("acpi_video0", "firmware", 6, 15);
  EXPECT_EQ(zuvo({"brightness", "status"}).outcome.out, "{\"percent\":40}\n");
  EXPECT_EQ(zuvo({"brightness", "60"}).outcome.out, "{\"percent\":60}\n");
  EXPECT_EQ(brightnessOf("acpi_video0"), 9);
  EXPECT_EQ(brightnessOf("thinkpad_screen"), 2);
  EXPECT_EQ(brightnessOf("intel_backlight"), 10);
}

// The only backlight belongs to a panel whose connector is disconnected. Both status and set are
// refused with status 1, and the file keeps 100.
TEST_F(Brightness, OnlyExternalDisplaysAreRefused) {
  connector("card0-eDP-1", "disconnected");
  connector("card0-HDMI-A-1");
  backlight("intel_backlight", "raw", 100, 1000, "card0-eDP-1");
  auto status = zuvo({"brightness", "status"});
  EXPECT_EQ(status.outcome.out, test::externalOnlyLine);
  EXPECT_EQ(status.outcome.status, 1);
  auto set = zuvo({"brightness", "50"});
  EXPECT_EQ(set.outcome.out, test::externalOnlyLine);
  EXPECT_EQ(set.outcome.status, 1);
  EXPECT_EQ(brightnessOf("intel_backlight"), 100);
}

// The link points at /sys/class/drm/card1-eDP-1, which does not exist. card0-eDP-1 therefore has
// no backlight of its own, even though one is present.
TEST_F(Brightness, PanelWithoutItsOwnBacklightIsRefused) {
  connector("card0-eDP-1");
  backlight("radeon_bl1", "raw", 100, 1000, "card1-eDP-1");  // another card's panel
  auto r = zuvo({"brightness", "status"});
  EXPECT_EQ(r.outcome.out, test::externalOnlyLine);
  EXPECT_EQ(r.outcome.status, 1);
}

// SetBrightness now only sleeps and never writes, so 300 (30 % of 1000) in the file can only come
// from zuvo-system writing it itself after giving up on logind.
TEST_F(Brightness, SilentSystemBusFallsBackToTheFileWellInsideASecond) {
  connector("card0-eDP-1");
  backlight("intel_backlight", "raw", 100, 1000);
  startLogind();
  bus->call("org.freedesktop.login1", "/org/freedesktop/login1/session/auto",
            "org.freedesktop.DBus.Mock.AddMethod",
            {"'org.freedesktop.login1.Session'", "'SetBrightness'", "'ssu'", "''",
             test::quoted("__import__('time').sleep(5)")});
  auto r = zuvo({"brightness", "30"});
  EXPECT_EQ(r.outcome.out, "{\"percent\":30}\n");
  EXPECT_EQ(brightnessOf("intel_backlight"), 300);
  EXPECT_LT(r.took, test::promptLimit(options));
}

}  // namespace
}  // namespace zuvo
