// Each settings request loads only the objects it needs, as the dynamic loader's own trace
// shows: reading the brightness and switching Bluetooth need no desktop libraries, and only
// the appearance requests bring in GIO.
#include <gtest/gtest.h>

#include "peers.h"

namespace zuvo {
namespace {

std::string objectsOpened(const std::vector<std::string>& args) {
  test::TempDir home;
  auto options = test::noDesktop(home.path());
  options.env["LD_DEBUG"] = "files";
  return test::zuvoSystem(args, options).outcome.err;
}

bool opened(const std::string& trace, const std::string& object) {
  return trace.find(object) != std::string::npos;
}

TEST(SettingsModules, EachRequestLoadsOnlyWhatItNeeds) {
  auto brightness = objectsOpened({"brightness", "status"});
  EXPECT_TRUE(opened(brightness, "/DisplayServices.so")) << brightness;
  EXPECT_FALSE(opened(brightness, "DisplayServices-logind.so")) << brightness;
  EXPECT_FALSE(opened(brightness, "libgio")) << brightness;
  EXPECT_FALSE(opened(brightness, "libglib")) << brightness;

  auto appearance = objectsOpened({"appearance", "status"});
  EXPECT_TRUE(opened(appearance, "/user_defaults.so")) << appearance;
  EXPECT_TRUE(opened(appearance, "libgio-2.0")) << appearance;
  EXPECT_FALSE(opened(appearance, "SkyLight.so")) << appearance;

  auto dark = objectsOpened({"appearance", "dark"});
  EXPECT_TRUE(opened(dark, "/SkyLight.so")) << dark;
  EXPECT_FALSE(opened(dark, "user_defaults.so")) << dark;

  auto bluetooth = objectsOpened({"bluetooth", "status"});
  EXPECT_TRUE(opened(bluetooth, "/IOBluetooth.so")) << bluetooth;
  EXPECT_FALSE(opened(bluetooth, "DisplayServices")) << bluetooth;

  auto usage = objectsOpened({"bluetooth"});
  for (const char* object :
       {"IOBluetooth", "SkyLight", "DisplayServices", "user_defaults", "libgio", "libglib"})
    EXPECT_FALSE(opened(usage, object)) << object << "\n" << usage;
}

}  // namespace
}  // namespace zuvo
