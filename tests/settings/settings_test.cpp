// The settings operations and their rows of the dispatcher, in this process, over framework
// objects made for the tests (fakes/). An operation that ends the run is run in a child
// process, whose one line and exit status are what the host would see.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

#include "process.h"
#include "system/dispatch.h"
#include "system/settings/framework_loader.h"
#include "system/settings/settings.h"

namespace zuvo {
namespace {

using system::Args;

std::string fake(const std::string& name) { return std::string(ZUVO_FAKES_DIR) + "/" + name; }

// A function the test itself looks up in a fake, to arrange it or to ask what it saw.
template <class F>
F* control(const std::string& object, const char* name) {
  void* handle = dlopen(fake(object).c_str(), RTLD_LAZY);
  auto* f = handle ? reinterpret_cast<F*>(dlsym(handle, name)) : nullptr;
  if (!f) throw std::runtime_error(std::string("no ") + name + " in " + object);
  return f;
}

struct Child {
  std::string out;
  int status;
};

// Runs `body` in a child process with standard output captured, as one run of zuvo-system.
Child inChild(const std::function<void()>& body) {
  test::StartOptions options;
  options.in = options.err = test::Stream::inherit;
  test::Process child(
      [&] {
        body();
        std::fflush(stdout);
        return 0;
      },
      options);
  int status = child.wait(std::chrono::seconds(60));
  return {child.out(), status};
}

std::string errorLine(const std::string& message) { return "{\"error\":\"" + message + "\"}\n"; }

const std::string externalOnlyLine = errorLine(
    "This screen's brightness can't be set from Zuvo \xE2\x80\x94 an external display keeps its own.");

int pauses = 0;

class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    system::setSettingsValues();
    system::ioBluetooth = fake("fake_io_bluetooth.so");
    system::skyLight = fake("fake_sky_light.so");
    system::displayServices = fake("fake_display_services.so");
    pauses = 0;
    system::pauseBetweenPolls = [] { ++pauses; };
  }

  // Bluetooth that reads `initial`, and after a switch reads the new state from poll
  // `flipAt` on (0: never).
  void bluetooth(int initial, int flipAt) {
    control<void(int, int)>("fake_io_bluetooth.so", "fakeBluetooth")(initial, flipAt);
  }
  int polls() { return control<int()>("fake_io_bluetooth.so", "fakeBluetoothPolls")(); }
  int switches() { return control<int()>("fake_io_bluetooth.so", "fakeBluetoothSwitches")(); }
  int requested() { return control<int()>("fake_io_bluetooth.so", "fakeBluetoothRequested")(); }

  void display(float fraction, int getRefusal = 0, int setRefusal = 0) {
    control<void(float, int, int)>("fake_display_services.so", "fakeDisplay")(fraction, getRefusal,
                                                                              setRefusal);
  }
  float setFraction() {
    return control<float()>("fake_display_services.so", "fakeDisplaySetFraction")();
  }
  int brightnessSets() { return control<int()>("fake_display_services.so", "fakeDisplaySets")(); }
};

// --- the loader

TEST_F(Settings, PathThatNamesNoFileGivesNoFunction) {
  EXPECT_EQ(system::symbol<int()>("/nonexistent/IOBluetooth.so",
                                  "IOBluetoothPreferenceGetControllerPowerState"),
            nullptr);
  system::ioBluetooth = "/nonexistent/IOBluetooth.so";
  auto run = inChild([] { system::bluetoothOn(); });
  EXPECT_EQ(run.out, errorLine("This Mac's Bluetooth can't be read."));
  EXPECT_EQ(run.status, 1);
}

TEST_F(Settings, FrameworkThatLacksTheNameGivesNoFunction) {
  EXPECT_EQ(
      system::symbol<int()>(fake("empty_framework.so"), "IOBluetoothPreferenceGetControllerPowerState"),
      nullptr);
  EXPECT_NE(system::symbol<int()>(fake("empty_framework.so"), "fakeNothing"), nullptr);
}

TEST_F(Settings, TwoLookupsGiveTheSameFunction) {
  auto first =
      system::symbol<int()>(system::ioBluetooth, "IOBluetoothPreferenceGetControllerPowerState");
  auto second =
      system::symbol<int()>(system::ioBluetooth, "IOBluetoothPreferenceGetControllerPowerState");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
}

TEST_F(Settings, FrameworkPathsLieBesideTheExecutable) {
  system::setSettingsValues();
  // The test programs live in test-bin/, so lib/zuvo/ is the build tree's.
  std::string bin = ZUVO_BIN_DIR;
  std::string lib = bin.substr(0, bin.rfind('/')) + "/lib/zuvo/";
  EXPECT_EQ(system::ioBluetooth, lib + "IOBluetooth.so");
  EXPECT_EQ(system::skyLight, lib + "SkyLight.so");
  EXPECT_EQ(system::displayServices, lib + "DisplayServices.so");
  EXPECT_EQ(system::externalOnly,
            "This screen's brightness can't be set from Zuvo \xE2\x80\x94 an external display "
            "keeps its own.");
}

// --- Bluetooth

TEST_F(Settings, BluetoothOnReadsThePowerState) {
  bluetooth(1, 0);
  EXPECT_TRUE(system::bluetoothOn());
  bluetooth(0, 0);
  EXPECT_FALSE(system::bluetoothOn());
}

TEST_F(Settings, StateShownAtOnceMeansThirtyPollsAndNoPause) {
  bluetooth(0, 1);
  system::setBluetooth(true);
  EXPECT_EQ(switches(), 1);
  EXPECT_EQ(requested(), 1);
  EXPECT_EQ(polls(), 30);
  EXPECT_EQ(pauses, 0);
}

TEST_F(Settings, StateShownFromTheFifthPollMeansFourPauses) {
  bluetooth(1, 5);
  system::setBluetooth(false);
  EXPECT_EQ(requested(), 0);
  EXPECT_EQ(polls(), 30);
  EXPECT_EQ(pauses, 4);
}

TEST_F(Settings, StateNeverShownMeansThirtyPausesAndTheOldStateReported) {
  bluetooth(0, 0);
  system::setBluetooth(true);
  EXPECT_EQ(polls(), 30);
  EXPECT_EQ(pauses, 30);
  auto run = inChild([] { system::dispatch({"bluetooth", "on"}); });
  EXPECT_EQ(run.out, "{\"on\":false}\n");
  EXPECT_EQ(run.status, 0);
}

TEST_F(Settings, SwitchIsAskedForEvenInTheStateAlready) {
  bluetooth(1, 1);
  system::setBluetooth(true);
  EXPECT_EQ(switches(), 1);
  EXPECT_EQ(requested(), 1);
  EXPECT_EQ(pauses, 0);
}

TEST_F(Settings, BluetoothRowsReportTheStateReadBack) {
  bluetooth(1, 3);
  auto off = inChild([] { system::dispatch({"bluetooth", "off", "extra"}); });
  EXPECT_EQ(off.out, "{\"on\":false}\n");
  EXPECT_EQ(off.status, 0);
  bluetooth(1, 0);
  auto status = inChild([] { system::dispatch({"bluetooth", "status", "extra"}); });
  EXPECT_EQ(status.out, "{\"on\":true}\n");
}

TEST_F(Settings, NoSetterMeansBluetoothCannotBeSwitched) {
  system::ioBluetooth = fake("empty_framework.so");
  auto run = inChild([] { system::dispatch({"bluetooth", "on"}); });
  EXPECT_EQ(run.out, errorLine("This Mac's Bluetooth can't be switched from Zuvo."));
  EXPECT_EQ(run.status, 1);
}

TEST_F(Settings, NoGetterEndsThePollsAfterTheSwitchWasAsked) {
  system::ioBluetooth = fake("fake_io_bluetooth_set_only.so");
  auto run = inChild([] {
    control<void(int, int)>("fake_io_bluetooth_set_only.so", "fakeBluetooth")(0, 1);
    std::atexit([] {
      std::printf("switches=%d\n",
                  control<int()>("fake_io_bluetooth_set_only.so", "fakeBluetoothSwitches")());
    });
    system::setBluetooth(true);
  });
  EXPECT_EQ(run.out, errorLine("This Mac's Bluetooth can't be read.") + "switches=1\n");
  EXPECT_EQ(run.status, 1);
}

// --- appearance

TEST_F(Settings, OnlyTheWordDarkIsTheDarkStyle) {
  EXPECT_TRUE(system::isDarkStyle("Dark"));
  for (const char* other : {"dark", "DARK", "Dark ", " Dark", "Light", ""})
    EXPECT_FALSE(system::isDarkStyle(std::string(other))) << other;
  EXPECT_FALSE(system::isDarkStyle(std::nullopt));
}

TEST_F(Settings, AppearanceRowsReportWhatWasAskedFor) {
  auto light = inChild([] {
    control<void()>("fake_sky_light.so", "fakeSkyLightReset")();
    system::dispatch({"appearance", "light"});
    std::printf("calls=%d theme=%d\n", control<int()>("fake_sky_light.so", "fakeSkyLightCalls")(),
                control<int()>("fake_sky_light.so", "fakeSkyLightLastTheme")());
  });
  EXPECT_EQ(light.out, "{\"dark\":false}\ncalls=1 theme=0\n");
  EXPECT_EQ(light.status, 0);

  control<void()>("fake_sky_light.so", "fakeSkyLightReset")();
  system::setDarkMode(true);
  EXPECT_EQ(control<int()>("fake_sky_light.so", "fakeSkyLightLastTheme")(), 1);
  auto dark = inChild([] { system::dispatch({"appearance", "dark"}); });
  EXPECT_EQ(dark.out, "{\"dark\":true}\n");
}

TEST_F(Settings, NoThemeFunctionMeansDarkModeCannotBeSwitched) {
  system::skyLight = "/nonexistent/SkyLight.so";
  auto run = inChild([] { system::dispatch({"appearance", "dark"}); });
  EXPECT_EQ(run.out, errorLine("Dark mode can't be switched from Zuvo on this Mac."));
  EXPECT_EQ(run.status, 1);
}

// --- brightness

TEST_F(Settings, FractionsAreRoundedToWholePercentHalvesAwayFromZero) {
  struct Case {
    float fraction;
    std::int64_t percent;
  } cases[] = {
      {0.375f, 38},   {1.0f, 100}, {0.0f, 0},    {0.125f, 13},
      {-0.125f, -13}, {0.5f, 50},  {0.994f, 99}, {0.996f, 100},
  };
  for (auto c : cases) {
    display(c.fraction);
    EXPECT_EQ(system::brightness(), c.percent) << c.fraction;
  }
}

TEST_F(Settings, PercentagesAreClampedThenDividedByAHundred) {
  struct Case {
    std::int64_t percent;
    float fraction;
  } cases[] = {
      {150, 1.0f}, {-20, 0.0f}, {50, 0.5f},        {100, 1.0f},
      {0, 0.0f},   {7, 0.07f},  {INT64_MAX, 1.0f}, {INT64_MIN, 0.0f},
  };
  for (auto c : cases) {
    display(0.3f);
    system::setBrightness(c.percent);
    EXPECT_EQ(setFraction(), c.fraction) << c.percent;
  }
}

TEST_F(Settings, BrightnessRowsSetThenReadBack) {
  display(0.3f);
  auto run = inChild([] { system::dispatch({"brightness", "150"}); });
  EXPECT_EQ(run.out, "{\"percent\":100}\n");
  EXPECT_EQ(run.status, 0);
  for (const char* seven : {"+7", "007"}) {
    display(0.3f);
    auto r = inChild([seven] { system::dispatch({"brightness", seven}); });
    EXPECT_EQ(r.out, "{\"percent\":7}\n") << seven;
  }
  display(0.62f);
  auto status = inChild([] { system::dispatch({"brightness", "status", "extra"}); });
  EXPECT_EQ(status.out, "{\"percent\":62}\n");
}

TEST_F(Settings, TheChosenScreenIsWhatIsSetAndRead) {
  display(0.3f);
  system::setBrightness(40);
  EXPECT_EQ(control<std::uint32_t()>("fake_display_services.so", "fakeDisplaySetDisplay")(),
            system::screen());
  system::brightness();
  EXPECT_EQ(control<std::uint32_t()>("fake_display_services.so", "fakeDisplayGetDisplay")(),
            system::screen());
}

TEST_F(Settings, RefusalWhileSettingEndsTheRunWithoutABrightnessLine) {
  display(0.3f, 0, 5);
  auto run = inChild([] { system::dispatch({"brightness", "50"}); });
  EXPECT_EQ(run.out, externalOnlyLine);
  EXPECT_EQ(run.status, 1);
}

TEST_F(Settings, RefusalWhileReadingEndsTheRun) {
  display(0.3f, 2, 0);
  auto run = inChild([] { system::dispatch({"brightness", "status"}); });
  EXPECT_EQ(run.out, externalOnlyLine);
  EXPECT_EQ(run.status, 1);
}

TEST_F(Settings, NoBrightnessFunctionsMeanBrightnessCannotBeReadOrSet) {
  system::displayServices = fake("empty_framework.so");
  auto read = inChild([] { system::dispatch({"brightness", "status"}); });
  EXPECT_EQ(read.out, errorLine("This Mac's brightness can't be read."));
  EXPECT_EQ(read.status, 1);
  auto set = inChild([] { system::dispatch({"brightness", "20"}); });
  EXPECT_EQ(set.out, errorLine("This Mac's brightness can't be set from Zuvo."));
  EXPECT_EQ(set.status, 1);
}

TEST(Screen, BuiltInDisplayListedAfterAnExternalOneIsChosen) {
  std::vector<platform::Display> online = {{11, "card0-DP-1", false}, {22, "card0-eDP-1", true}};
  EXPECT_EQ(system::chooseScreen(online), 22u);
}

TEST(Screen, OnlyExternalDisplaysMeansTheMainOne) {
  std::vector<platform::Display> online = {{11, "card0-DP-1", false}, {12, "card0-HDMI-A-1", false}};
  EXPECT_EQ(system::chooseScreen(online), 11u);
}

TEST(Screen, NoDisplayMeansNoDisplayId) { EXPECT_EQ(system::chooseScreen({}), 0u); }

TEST(Screen, FirstOfSeveralBuiltInDisplays) {
  std::vector<platform::Display> online = {{5, "card0-eDP-1", true}, {6, "card0-DSI-1", true}};
  EXPECT_EQ(system::chooseScreen(online), 5u);
}

}  // namespace
}  // namespace zuvo
