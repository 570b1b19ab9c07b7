// The appearance on KDE Plasma through the real framework object and user-default module:
// Plasma's own plasma-apply-colorscheme switches the scheme in a private HOME (without a
// display, on Qt's offscreen platform), kreadconfig5 reads kdeglobals back, and zuvo-system
// reads the appearance back from it.
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "peers.h"

namespace zuvo {
namespace {

const std::string cannotSwitch = "{\"error\":\"Dark mode can't be switched from Zuvo on this Mac.\"}\n";

class Plasma : public ::testing::Test {
 protected:
  void SetUp() override {
    options = test::noDesktop(home.path());
    options.env["HOME"] = home.path();
    options.env["XDG_CURRENT_DESKTOP"] = "KDE";
    options.env["QT_QPA_PLATFORM"] = "offscreen";
    options.env["XDG_DATA_HOME"] = home / "data";
    // The machine's own /etc/xdg/kdeglobals stays out of it.
    options.env["XDG_CONFIG_DIRS"] = home / "etc";
    options.env["PATH"] = "/usr/bin:/bin";
    for (auto dir : {"config", "data/color-schemes", "etc", "bin"})
      std::filesystem::create_directories(home / dir);
  }

  test::Outcome zuvo(const std::vector<std::string>& args) {
    return test::zuvoSystem(args, options).outcome;
  }

  // Plasma writes no scheme name when it is the default one, BreezeLight.
  std::string colorScheme() {
    auto r = test::run({"/usr/bin/kreadconfig5", "--file", "kdeglobals", "--group", "General", "--key",
                        "ColorScheme", "--default", "BreezeLight"},
                       options);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  // A program of that name in a folder of its own, which is then all of PATH.
  void onlyTool(const std::string& name, const std::string& script) {
    std::string path = home / "bin/" + name;
    test::writeFile(path, "#!/bin/sh\n" + script + "\n");
    chmod(path.c_str(), 0755);
    options.env["PATH"] = home / "bin";
  }

  test::TempDir home;
  test::RunOptions options;
};

TEST_F(Plasma, DarkAndLightSwitchPlasmasBreezeSchemes) {
  ASSERT_TRUE(std::filesystem::exists("/usr/bin/plasma-apply-colorscheme"))
      << "plasma-workspace is not installed (scripts/deps.sh)";
  for (bool dark : {true, false, true, true}) {
    const std::string line = dark ? "{\"dark\":true}\n" : "{\"dark\":false}\n";
    auto r = zuvo({"appearance", dark ? "dark" : "light"});
    EXPECT_EQ(r.out, line);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(colorScheme(), dark ? "BreezeDark\n" : "BreezeLight\n");
    EXPECT_EQ(zuvo({"appearance", "status"}).out, line);
  }
  // Plasma's scheme only: GNOME's key is not Plasma's to keep.
  auto gsettings =
      test::run({"/usr/bin/gsettings", "get", "org.gnome.desktop.interface", "color-scheme"}, options);
  EXPECT_EQ(gsettings.out, "'default'\n");
}

// Without Plasma's tool nothing switches the scheme, and the request does not pretend it did;
// the same when the tool fails, does not finish, or answers 0 without switching (as it does
// for a scheme it does not find).
TEST_F(Plasma, WithoutAWorkingToolTheRequestFails) {
  struct Case {
    const char* what;
    const char* tool;
    const char* script;
  } cases[] = {
      {"missing", "some-other-program", "exit 0"},
      {"failing", "plasma-apply-colorscheme", "echo broken >&2; exit 1"},
      {"hanging", "plasma-apply-colorscheme", "/bin/sleep 60"},
      {"answering 0 without switching", "plasma-apply-colorscheme", "exit 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    onlyTool(c.tool, c.script);
    auto r = test::zuvoSystem({"appearance", "dark"}, options);
    EXPECT_EQ(r.outcome.out, cannotSwitch);
    EXPECT_EQ(r.outcome.err, "");
    EXPECT_EQ(r.outcome.status, 1);
    // The tool's few seconds, and no more.
    EXPECT_LT(r.took, std::chrono::seconds(3) + test::promptLimit(options));
    std::filesystem::remove(home / ("bin/" + std::string(c.tool)));
  }
  EXPECT_FALSE(std::filesystem::exists(home / "config/kdeglobals"));
}

TEST_F(Plasma, WithoutBreezeTheRequestFails) {
  options.env["XDG_DATA_DIRS"] = home / "data";
  auto r = zuvo({"appearance", "light"});
  EXPECT_EQ(r.out, cannotSwitch);
  EXPECT_EQ(r.status, 1);
}

// What `appearance status` makes of the files Plasma keeps: the user's kdeglobals, the
// system's (XDG_CONFIG_DIRS) and the colour scheme files.
TEST_F(Plasma, StatusReadsTheSchemeInKdeglobals) {
  const std::string darkWindow = "[Colors:Window]\nBackgroundNormal=35,38,41\n";
  const std::string lightWindow = "[Colors:Window]\nBackgroundNormal=239,240,241\n";
  struct Case {
    const char* what;
    std::string user, system, schemeFile;
    bool dark;
  } cases[] = {
      {"no kdeglobals: Plasma's default", "", "", "", false},
      {"BreezeDark", "[General]\nColorScheme=BreezeDark\n", "", "", true},
      {"a Breeze name decides over colours", "[General]\nColorScheme=BreezeLight\n" + darkWindow, "", "",
       false},
      {"BreezeClassic", "[General]\nColorScheme=BreezeClassic\n", "", "", false},
      {"another scheme with a dark window", "[General]\nColorScheme=Nightfall\n" + darkWindow, "", "",
       true},
      {"another scheme with a light window",
       "[General]\nColorScheme=Daylight\n[Colors:Window]\nBackgroundNormal=239,240,241,255\n", "", "",
       false},
      {"colours as #rrggbb", "[Colors:Window]\nBackgroundNormal=#202326\n", "", "", true},
      {"a colour that is no colour",
       "[General]\nColorScheme=Odd\n[Colors:Window]\nBackgroundNormal=dark\n", "", "", false},
      {"the scheme's own file when kdeglobals has no colours", "[General]\nColorScheme=Nightfall\n", "",
       darkWindow, true},
      {"the system's kdeglobals", "", "[General]\nColorScheme=BreezeDark\n", "", true},
      {"the user's over the system's", "[General]\nColorScheme=BreezeLight\n",
       "[General]\nColorScheme=BreezeDark\n", "", false},
      {"an option marker after the key", "[General]\nColorScheme[$i]=BreezeDark\n", "", "", true},
      {"the key in another group", "[KDE]\nColorScheme=BreezeDark\n", "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(home / "config/kdeglobals");
    std::filesystem::remove(home / "etc/kdeglobals");
    std::filesystem::remove(home / "data/color-schemes/Nightfall.colors");
    if (!c.user.empty()) test::writeFile(home / "config/kdeglobals", c.user);
    if (!c.system.empty()) test::writeFile(home / "etc/kdeglobals", c.system);
    if (!c.schemeFile.empty())
      test::writeFile(home / "data/color-schemes/Nightfall.colors", c.schemeFile);
    auto r = zuvo({"appearance", "status"});
    EXPECT_EQ(r.out, c.dark ? "{\"dark\":true}\n" : "{\"dark\":false}\n");
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(Plasma, OnlyPlasmaReadsKdeglobalsOrGSettingsNot) {
  test::writeFile(home / "config/kdeglobals", "[General]\nColorScheme=BreezeDark\n");
  for (const char* desktop : {"GNOME", "ubuntu:GNOME", "XFCE", "KDEish"}) {
    options.env["XDG_CURRENT_DESKTOP"] = desktop;
    EXPECT_EQ(zuvo({"appearance", "status"}).out, "{\"dark\":false}\n") << desktop;
  }
  options.env["XDG_CURRENT_DESKTOP"] = "kde:Plasma";
  EXPECT_EQ(zuvo({"appearance", "status"}).out, "{\"dark\":true}\n");

  test::writeFile(home / "config/kdeglobals", "[General]\nColorScheme=BreezeLight\n");
  auto set = test::run(
      {"/usr/bin/gsettings", "set", "org.gnome.desktop.interface", "color-scheme", "prefer-dark"},
      options);
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(zuvo({"appearance", "status"}).out, "{\"dark\":false}\n");
}

// Plasma's portal backend answers from the scheme it shows; when it answers, it decides.
TEST_F(Plasma, ThePortalAnswersBeforeKdeglobals) {
  test::writeFile(home / "config/kdeglobals", "[General]\nColorScheme=BreezeDark\n");
  test::PrivateBus bus(home.path());
  auto portal = test::startMock(bus, false, "org.freedesktop.portal.Desktop",
                                {"org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                 "org.freedesktop.portal.Settings"},
                                home / "portal.log");
  bus.call("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
           "org.freedesktop.DBus.Mock.AddMethod",
           {"''", "'ReadOne'", "'ss'", "'v'", test::quoted("ret = dbus.UInt32(2, variant_level=1)")});
  options.env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
  EXPECT_EQ(zuvo({"appearance", "status"}).out, "{\"dark\":false}\n");
}

}  // namespace
}  // namespace zuvo
