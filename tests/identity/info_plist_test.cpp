// This test program embeds an executable's property list the way the executable does, and
// reads it back in process.
#include <gtest/gtest.h>

#include "platform/core/info_plist.h"

namespace zuvo::platform {
namespace {

#ifdef EMBEDS_SYSTEM
// This build carries the system executable's list. Full calendar access must show the same text as
// plain calendar access.
TEST(InfoPlist, SystemUsageTexts) {
  EXPECT_EQ(infoPlistValue("CFBundleName"), "Zuvo System");
  EXPECT_EQ(infoPlistValue("CFBundleIdentifier"), "app.zuvo.desktop.system");
  EXPECT_EQ(infoPlistValue("NSBluetoothAlwaysUsageDescription"),
            "Zuvo turns Bluetooth on or off when you ask it to.");
  EXPECT_EQ(infoPlistValue("NSCalendarsUsageDescription"),
            "Zuvo reads your calendar when you ask about it, and adds the events you allow.");
  EXPECT_EQ(infoPlistValue("NSCalendarsFullAccessUsageDescription"),
            infoPlistValue("NSCalendarsUsageDescription"));
  EXPECT_EQ(infoPlistValue("NSMicrophoneUsageDescription"), std::nullopt);
  // A prefix of present keys finds nothing, so lookup matches whole keys only.
  EXPECT_EQ(infoPlistValue("CFBundle"), std::nullopt);
}
#else
// The other build embeds the speech executable's list, which has no calendar keys.
TEST(InfoPlist, SpeechUsageTexts) {
  EXPECT_EQ(infoPlistValue("CFBundleName"), "Zuvo Speech");
  EXPECT_EQ(infoPlistValue("NSMicrophoneUsageDescription"), "Zuvo listens while you dictate.");
  EXPECT_EQ(infoPlistValue("NSSpeechRecognitionUsageDescription"),
            "Zuvo turns your speech into text on this Mac.");
  EXPECT_EQ(infoPlistValue("NSCalendarsUsageDescription"), std::nullopt);
}
#endif

}  // namespace
}  // namespace zuvo::platform
