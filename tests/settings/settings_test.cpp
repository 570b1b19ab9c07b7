// The settings operations and their rows of the dispatcher, in this process, over framework
// objects made for the tests (fakes/). What a request writes, or the message it ends the run
// with, is caught by runInProcess: the fakes' counts stay readable afterwards.
#include <dlfcn.h>

#include <cstdint>

#include <gtest/gtest.h>

#include "in_process.h"
#include "system/dispatch.h"
#include "system/settings/framework_loader.h"
#include "system/settings/settings.h"

namespace zuvo {
namespace {

using test::runInProcess;

// Builds the full path of a test shared object from ZUVO_FAKES_DIR, a directory string the test
// build defines.
std::string fake(const std::string& name) { return std::string(ZUVO_FAKES_DIR) + "/" + name; }

// A function the test itself looks up in a fake, to arrange it or to ask what it saw.
template <class F>
F* control(const std::string& object, const char* name) {
  // dlopen of a path that is already loaded returns that same object, so state arranged or read
  // through these functions is shared with the settings code when it loads the same path. Each
  // call opens again and the handle is kept.
  void* handle = dlopen(fake(object).c_str(), RTLD_LAZY);
  // A null handle skips dlsym, so a missing file and a missing name both leave f null.
  auto* f = handle ? reinterpret_cast<F*>(dlsym(handle, name)) : nullptr;
  // Either failure throws an exception naming the function and the object. The test then fails
  // instead of calling through a null pointer.
  if (!f) throw std::runtime_error(std::string("no ") + name + " in " + object);
  return f;
}

// The message expected when a brightness call is refused. It is also compared with
// system::externalOnly once the settings values are set.
const std::string externalOnly =
    "This screen's brightness can't be set from Zuvo \xE2\x80\x94 an external display keeps its own.";

// A file-level counter, because the hook assigned to system::pauseBetweenPolls is a lambda without
// captures. It is reset in SetUp and before each polling case.
int pauses = 0;

class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs before the three assignments below, since it sets the framework paths itself; calling
    // it afterwards would point the code back at the build tree's objects.
    system::setSettingsValues();
    system::ioBluetooth = fake("fake_io_bluetooth.so");
    system::skyLight = fake("fake_sky_light.so");
    system::displayServices = fake("fake_display_services.so");
    pauses = 0;
    // Replaces the real wait between polls with a count, so polling tests finish at once and can
    // check how often a pause happened.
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

  // The theme function answers `status` from now on (0: switched).
  void skyLightReset(std::int32_t status = 0) {
    control<void(std::int32_t)>("fake_sky_light.so", "fakeSkyLightReset")(status);
  }
  int skyLightCalls() { return control<int()>("fake_sky_light.so", "fakeSkyLightCalls")(); }
  int skyLightTheme() { return control<int()>("fake_sky_light.so", "fakeSkyLightLastTheme")(); }

  // Zero refusals make both calls succeed. The refusal tests pass nonzero values and expect the
  // run to end with externalOnly.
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
  // The unloadable path makes the read fail, and runInProcess catches the run ending with a
  // message instead of output.
  auto run = runInProcess([] { system::bluetoothOn(); });
  EXPECT_EQ(run.failure, "This Mac's Bluetooth can't be read.");
  EXPECT_EQ(run.out, "");
}

TEST_F(Settings, FrameworkThatLacksTheNameGivesNoFunction) {
  EXPECT_EQ(
      system::symbol<int()>(fake("empty_framework.so"), "IOBluetoothPreferenceGetControllerPowerState"),
      nullptr);
  // The same object yields a function for a name it has, which shows the null above comes from the
  // missing name and not from loading.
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
  // Called again because SetUp replaced the paths with the fakes.
  system::setSettingsValues();
  // The test programs live in test-bin/, so lib/zuvo/ is the build tree's.
  std::string bin = ZUVO_BIN_DIR;
  // For example, a ZUVO_BIN_DIR of /b/test-bin is cut at its last slash to /b, giving
  // /b/lib/zuvo/.
  std::string lib = bin.substr(0, bin.rfind('/')) + "/lib/zuvo/";
  EXPECT_EQ(system::ioBluetooth, lib + "IOBluetooth.so");
  EXPECT_EQ(system::skyLight, lib + "SkyLight.so");
  EXPECT_EQ(system::displayServices, lib + "DisplayServices.so");
  EXPECT_EQ(system::externalOnly, externalOnly);
}

// --- Bluetooth

TEST_F(Settings, BluetoothOnReadsThePowerState) {
  bluetooth(1, 0);
  EXPECT_TRUE(system::bluetoothOn());
  bluetooth(0, 0);
  EXPECT_FALSE(system::bluetoothOn());
}

// One switch, always 30 polls, and a pause after each poll that does not show the state
// asked for yet; the row then answers with the state read back, not the one asked for.
TEST_F(Settings, SwitchPollsThirtyTimesAndPausesUntilTheStateShows) {
  // Traced for "shown from the fifth poll": the fake reads 1 and off is asked for. Polls 1 to 4
  // still read 1, so each is followed by a pause (4). Polls 5 to 30 read 0 and need none. "never
  // shown" pauses after all 30, and its row answers false.
  struct Case {
    const char* what;
    int initial, flipAt;
    bool on;
    int pauses;
    const char* line;
  } cases[] = {
      {"shown at once", 0, 1, true, 0, R"({"on":true})"},
      {"shown from the fifth poll", 1, 5, false, 4, R"({"on":false})"},
      {"never shown", 0, 0, true, 30, R"({"on":false})"},
      {"in that state already", 1, 1, true, 0, R"({"on":true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bluetooth(c.initial, c.flipAt);
    pauses = 0;
    system::setBluetooth(c.on);
    EXPECT_EQ(switches(), 1);
    // The fake records the value handed to the setter: 1 for on, 0 for off.
    EXPECT_EQ(requested(), c.on ? 1 : 0);
    EXPECT_EQ(polls(), 30);
    EXPECT_EQ(pauses, c.pauses);

    // Resets the fake, because setBluetooth above has already switched it, so the row starts from
    // the case's initial state.
    bluetooth(c.initial, c.flipAt);
    auto run = runInProcess([&] { system::dispatch({"bluetooth", c.on ? "on" : "off"}); });
    EXPECT_EQ(run.outcome(), c.line);
  }
}

TEST_F(Settings, BluetoothRowsReportTheStateReadBack) {
  // Flips from the third poll, so the row reads off back; the surplus argument is ignored, as it
  // is for status.
  bluetooth(1, 3);
  EXPECT_EQ(runInProcess([] {
              system::dispatch({"bluetooth", "off", "extra"});
            }).outcome(),
            R"({"on":false})");
  bluetooth(1, 0);
  EXPECT_EQ(runInProcess([] {
              system::dispatch({"bluetooth", "status", "extra"});
            }).outcome(),
            R"({"on":true})");
}

TEST_F(Settings, NoSetterMeansBluetoothCannotBeSwitched) {
  system::ioBluetooth = fake("empty_framework.so");
  auto run = runInProcess([] { system::dispatch({"bluetooth", "on"}); });
  EXPECT_EQ(run.failure, "This Mac's Bluetooth can't be switched from Zuvo.");
  EXPECT_EQ(run.out, "");
}

TEST_F(Settings, NoGetterEndsThePollsAfterTheSwitchWasAsked) {
  // This object has the setter but no getter. The switch is made once before the first read fails,
  // which ends the run.
  system::ioBluetooth = fake("fake_io_bluetooth_set_only.so");
  control<void(int, int)>("fake_io_bluetooth_set_only.so", "fakeBluetooth")(0, 1);
  auto run = runInProcess([] { system::setBluetooth(true); });
  EXPECT_EQ(run.failure, "This Mac's Bluetooth can't be read.");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(control<int()>("fake_io_bluetooth_set_only.so", "fakeBluetoothSwitches")(), 1);
}

// --- appearance

TEST_F(Settings, OnlyTheWordDarkIsTheDarkStyle) {
  EXPECT_TRUE(system::isDarkStyle("Dark"));
  // The match is exact and case-sensitive. No trimming is done, and an empty string is not dark.
  for (const char* other : {"dark", "DARK", "Dark ", " Dark", "Light", ""})
    EXPECT_FALSE(system::isDarkStyle(std::string(other))) << other;
  // A missing style value counts as not dark.
  EXPECT_FALSE(system::isDarkStyle(std::nullopt));
}

TEST_F(Settings, AppearanceRowsReportWhatWasAskedFor) {
  // Status 0 means the theme call succeeds. Unlike the Bluetooth rows, these answer with the style
  // asked for, and the recorded theme is 0 for light and 1 for dark.
  skyLightReset();
  EXPECT_EQ(runInProcess([] {
              system::dispatch({"appearance", "light"});
            }).outcome(),
            R"({"dark":false})");
  EXPECT_EQ(skyLightCalls(), 1);
  EXPECT_EQ(skyLightTheme(), 0);

  skyLightReset();
  EXPECT_EQ(runInProcess([] {
              system::dispatch({"appearance", "dark"});
            }).outcome(),
            R"({"dark":true})");
  EXPECT_EQ(skyLightCalls(), 1);
  EXPECT_EQ(skyLightTheme(), 1);
}

TEST_F(Settings, ThemeFunctionThatCannotSwitchEndsTheRun) {
  // A nonzero status ends the run with the same message as a missing function, after exactly one
  // call.
  skyLightReset(1);
  auto run = runInProcess([] { system::dispatch({"appearance", "light"}); });
  EXPECT_EQ(run.failure, "Dark mode can't be switched from Zuvo on this Mac.");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(skyLightCalls(), 1);
}

TEST_F(Settings, NoThemeFunctionMeansDarkModeCannotBeSwitched) {
  system::skyLight = "/nonexistent/SkyLight.so";
  auto run = runInProcess([] { system::dispatch({"appearance", "dark"}); });
  EXPECT_EQ(run.failure, "Dark mode can't be switched from Zuvo on this Mac.");
  EXPECT_EQ(run.out, "");
}

// --- brightness

TEST_F(Settings, FractionsAreRoundedToWholePercentHalvesAwayFromZero) {
  // 0.375f and 0.125f are exact in binary, so these are true halves. 37.5 becomes 38 and -12.5
  // becomes -13, while 99.4 and 99.6 go to the nearer whole percent, 99 and 100.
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

// Values are clamped to 0 through 100 before dividing, so 150 and INT64_MAX both give 1.0, and -20
// and INT64_MIN give 0.0. EXPECT_EQ compares the floats exactly.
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
  // 150 is clamped to 100, set as 1.0 and read back, so the row reports 100.
  display(0.3f);
  EXPECT_EQ(runInProcess([] {
              system::dispatch({"brightness", "150"});
            }).outcome(),
            R"({"percent":100})");
  // A leading plus sign and leading zeros both parse to 7.
  for (const char* seven : {"+7", "007"}) {
    display(0.3f);
    EXPECT_EQ(runInProcess([seven] {
                system::dispatch({"brightness", seven});
              }).outcome(),
              R"({"percent":7})")
        << seven;
  }
  display(0.62f);
  EXPECT_EQ(runInProcess([] {
              system::dispatch({"brightness", "status", "extra"});
            }).outcome(),
            R"({"percent":62})");
}

TEST_F(Settings, TheChosenScreenIsWhatIsSetAndRead) {
  display(0.3f);
  system::setBrightness(40);
  // Both the set and the later read are aimed at the display that system::screen() names.
  EXPECT_EQ(control<std::uint32_t()>("fake_display_services.so", "fakeDisplaySetDisplay")(),
            system::screen());
  system::brightness();
  EXPECT_EQ(control<std::uint32_t()>("fake_display_services.so", "fakeDisplayGetDisplay")(),
            system::screen());
}

TEST_F(Settings, RefusalWhileSettingEndsTheRunWithoutABrightnessLine) {
  // Only the set is refused: the run ends before any brightness line is written.
  display(0.3f, 0, 5);
  auto run = runInProcess([] { system::dispatch({"brightness", "50"}); });
  EXPECT_EQ(run.failure, externalOnly);
  EXPECT_EQ(run.out, "");
}

TEST_F(Settings, RefusalWhileReadingEndsTheRun) {
  display(0.3f, 2, 0);
  auto run = runInProcess([] { system::dispatch({"brightness", "status"}); });
  EXPECT_EQ(run.failure, externalOnly);
  EXPECT_EQ(run.out, "");
}

TEST_F(Settings, NoBrightnessFunctionsMeanBrightnessCannotBeReadOrSet) {
  system::displayServices = fake("empty_framework.so");
  // When a run ends with a message, outcome() gives that message. Reading and setting fail with
  // different ones.
  EXPECT_EQ(runInProcess([] {
              system::dispatch({"brightness", "status"});
            }).outcome(),
            "This Mac's brightness can't be read.");
  EXPECT_EQ(runInProcess([] {
              system::dispatch({"brightness", "20"});
            }).outcome(),
            "This Mac's brightness can't be set from Zuvo.");
}

TEST(Screen, BuiltInDisplayListedAfterAnExternalOneIsChosen) {
  // The third field marks a built-in display. The first built-in one wins even when an external
  // one is listed earlier.
  std::vector<platform::Display> online = {{11, "card0-DP-1", false}, {22, "card0-eDP-1", true}};
  EXPECT_EQ(system::chooseScreen(online), 22u);
}

TEST(Screen, OnlyExternalDisplaysMeansTheMainOne) {
  std::vector<platform::Display> online = {{11, "card0-DP-1", false}, {12, "card0-HDMI-A-1", false}};
  // Without a built-in display, the first listed is chosen.
  EXPECT_EQ(system::chooseScreen(online), 11u);
}

// An empty list gives id 0.
TEST(Screen, NoDisplayMeansNoDisplayId) { EXPECT_EQ(system::chooseScreen({}), 0u); }

TEST(Screen, FirstOfSeveralBuiltInDisplays) {
  std::vector<platform::Display> online = {{5, "card0-eDP-1", true}, {6, "card0-DSI-1", true}};
  EXPECT_EQ(system::chooseScreen(online), 5u);
}

}  // namespace
}  // namespace zuvo
