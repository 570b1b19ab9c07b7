/*
 * Checks parseOptions against a table of argument lists: each case appends its words after a
 * program name, parses them, and compares the language and both flags. A final call with a count
 * of zero and only a null entry must still give an empty language.
 */
#include "speech/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zuvo::speech {
namespace {

struct Case {
  std::vector<const char*> args;  // after the program path
  std::string lang;
  bool interim, continuous;
};

TEST(Options, ReadsTheThreeWordsAndSkipsEverythingElse) {
  const Case cases[] = {
      {{}, "", false, false},
      {{"--lang", "de_DE", "--interim", "--continuous"}, "de_DE", true, true},
      {{"--lang", "--interim"}, "--interim", false, false},        // the value is taken as it is
      {{"--lang", "fr", "--interim", "--lang"}, "", true, false},  // a trailing --lang empties
      {{"--lang", "fr", "--lang", "it"}, "it", false, false},
      {{"--Interim", "-continuous", "--CONTINUOUS", "stray", "--lang=en"}, "", false, false},
      {{"--interim", "--interim", "--lang", ""}, "", true, false},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv{"zuvo-speech"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Options o = parseOptions(static_cast<int>(argv.size()), argv.data());
    // Names the argument list of the current case in any failure message below.
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(o.lang, c.lang);
    EXPECT_EQ(o.interim, c.interim);
    EXPECT_EQ(o.continuous, c.continuous);
  }
  // A count of zero with nothing but the terminating null must leave the language empty.
  const char* none[] = {nullptr};
  EXPECT_EQ(parseOptions(0, none).lang, "");
}

}  // namespace
}  // namespace zuvo::speech
