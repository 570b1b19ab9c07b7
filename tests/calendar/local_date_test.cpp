// Reading and writing local date-time text in a zone with daylight-saving changes.
#include <gtest/gtest.h>

#include "process.h"
#include "system/calendar/local_date.h"

using namespace zuvo::system;

namespace {

// The zone member is built before SetUp runs, so TZ is already Europe/Berlin when
// createLocalFormat reads it. It stays set for the whole test.
class LocalDate : public testing::Test {
 protected:
  void SetUp() override { createLocalFormat(); }
  zuvo::test::ScopedEnv zone{"TZ", "Europe/Berlin"};
};

}  // namespace

TEST_F(LocalDate, ReadsTheFormAtSecondZeroAndWritesItBack) {
  // In March Berlin is at UTC+1, so 09:30 local time is 08:30 UTC. The text carries no seconds and
  // is read at second zero.
  auto at = readLocalDate("2025-03-14T09:30");
  ASSERT_TRUE(at);
  EXPECT_EQ(*at, 1741941000);  // 08:30:00 UTC
  EXPECT_EQ(localText(*at), "2025-03-14T09:30");
  // Output drops the seconds rather than rounding them: 59 s past the minute still reads 09:30.
  EXPECT_EQ(localText(*at + 59), "2025-03-14T09:30");
  EXPECT_EQ(localText(1741993199), "2025-03-14T23:59");  // 23:59:59
  EXPECT_EQ(localFormat().zoneName, "Europe/Berlin");
}

TEST_F(LocalDate, RejectsEverythingOutsideTheForm) {
  // Only the exact form YYYY-MM-DDTHH:MM passes. Seconds, a zone letter, surrounding spaces,
  // unpadded fields, a space or a lower-case t as separator, a sign, impossible dates and times,
  // year zero and a non-ASCII digit are each refused.
  for (const char* text :
       {"", "tomorrow", "2025-03-14", "2025-03-14T09:30:00", "2025-03-14T09:30Z", " 2025-03-14T09:30",
        "2025-03-14T09:30 ", "2025-3-14T09:30", "2025-03-14 09:30", "2025-13-01T00:00",
        "2025-02-29T00:00", "2025-04-31T00:00", "2025-03-14T24:00", "2025-03-14T23:60",
        "0000-01-01T00:00", "2025-03-14t09:30", "+025-03-14T09:30", "2025-03-1\xD9\xA4T09:30"})
    EXPECT_FALSE(readLocalDate(text)) << text;
  EXPECT_TRUE(readLocalDate("2024-02-29T00:00"));
}

TEST_F(LocalDate, SkippedTimesTakeTheOffsetBeforeTheChangeAndRepeatedOnesTheFirst) {
  // 30 March 2025: 02:00 to 03:00 does not happen in Berlin.
  auto skipped = readLocalDate("2025-03-30T02:30");
  ASSERT_TRUE(skipped);
  // Read with the winter offset, 02:30 is 01:30 UTC, which shows as 03:30 in summer time.
  EXPECT_EQ(localText(*skipped), "2025-03-30T03:30");
  // Only the skipped hour lies between them, so 01:59 and 03:00 are one minute apart in real time.
  EXPECT_EQ(*readLocalDate("2025-03-30T03:00") - *readLocalDate("2025-03-30T01:59"), 60);
  // 26 October 2025: 02:00 to 03:00 happens twice; the summer-time one is read.
  auto repeated = readLocalDate("2025-10-26T02:30");
  ASSERT_TRUE(repeated);
  EXPECT_EQ(*repeated, 1761438600);                            // 00:30 UTC
  // An hour later Berlin is back on UTC+1, so 01:30 UTC shows as 02:30 again.
  EXPECT_EQ(localText(*repeated + 3600), "2025-10-26T02:30");  // the second pass
}

TEST_F(LocalDate, ARepeatedTimeNamesBothPassesAndASkippedOneSaysByHowMuch) {
  // localDates gives both instants for a repeated time and one instant for an ordinary time. For a
  // skipped time it gives the same one instant as readLocalDate. skippedBy gives the size of the
  // gap in seconds, and 0 when the time falls in no gap.
  EXPECT_EQ(localDates("2025-10-26T02:30"), (std::vector<Instant>{1761438600, 1761442200}));
  EXPECT_EQ(localDates("2025-10-26T03:00"), (std::vector<Instant>{1761444000}));
  EXPECT_EQ(localDates("2025-03-30T02:30"), (std::vector<Instant>{*readLocalDate("2025-03-30T02:30")}));
  EXPECT_EQ(skippedBy("2025-03-30T02:30"), 3600);
  EXPECT_EQ(skippedBy("2025-03-30T03:30"), 0);
  EXPECT_EQ(skippedBy("2025-10-26T02:30"), 0);
}
