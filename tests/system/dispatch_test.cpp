// The routing of zuvo-system, seen as the host sees it: the exact line on standard output,
// a JSON reader's view of it, and the exit status.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "in_process.h"
#include "process.h"
#include "system/dispatch.h"

namespace zuvo {
namespace {

// The whole line the binary must print for any usage error: a JSON object whose only key is
// "error", its text starting with the usage words, ending in one line feed.
const std::string usageLine =
    std::string(R"({"error":")") +
    "usage: zuvo-system bluetooth status|on|off | appearance status|dark|light | "
    "brightness status|<0-100> | calendar status|request|calendars | "
    "calendar events <from> <to> | calendar add|remove <json> | pdf-text <file> | "
    "opens-with <file>\"}\n";

// Puts the built binary's path in front of `args` (taken by value for that) and runs it with
// run()'s defaults: standard input from /dev/null, a 20-second limit.
test::Outcome system(std::vector<std::string> args) {
  args.insert(args.begin(), test::binary("zuvo-system"));
  return test::run(args);
}

// Each case is a word list that dispatch must reject with the usage text and no output: missing or
// extra words, wrong case, a stray space, and brightness values that are not plain integers.
TEST(Dispatch, UsageErrorForWordsNoRowNames) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"bluetooth"},
      {"Bluetooth", "status"},
      {"bluetooth", "Status"},
      {"bluetooth", "sideways"},
      {"bluetooth", " status"},
      {"appearance"},
      {"brightness"},
      {"brightness", "50.5"},
      {"brightness", "5 0"},
      {"brightness", "12345678901234567890"},
      {"brightness", "+"},
      {"brightness", "+-7"},
      {"brightness", "0x10"},
      {"brightness", "\xD9\xA5"},  // a digit, but not an ASCII one
      {"calendar"},
      {"calendar", "later"},
      {"calendar", "events", "2026-01-01T00:00"},
      {"calendar", "events", "a", "b", "c"},
      {"calendar", "add"},
      {"calendar", "remove", "{}", "{}"},
      {"pdf-text"},
      {"opens-with"},
      {"help"},
      {"\xFF\xFE", "status"},
  };
  for (const auto& args : cases) {
    std::string shown;
    // Brackets show empty or space-bearing words in a failure message, e.g. {"bluetooth", "
    // status"} shows as [bluetooth][ status].
    for (const auto& a : args) shown += "[" + a + "]";
    auto r = test::runInProcess([&] { system::dispatch(args); });
    EXPECT_EQ(r.failure, std::string(system::usage)) << shown;
    EXPECT_EQ(r.out, "") << shown;
  }
}

// Three rejected word lists run in a separate process, so the exact bytes, the exit status 1 and
// an empty standard error are checked as the host sees them.
TEST(Dispatch, TheUsageErrorIsOneLineAndStatusOne) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {"calendar", "events", "a", "b", "c"}, {"\xFF\xFE", "status"}}) {
    auto r = system(args);
    EXPECT_EQ(r.out, usageLine);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    // parse throws when the line is not valid JSON, which fails the test.
    auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j.size(), 1u);
    EXPECT_TRUE(j["error"].get<std::string>().starts_with("usage: zuvo-system "));
  }
}

// Only an optional sign and ASCII digits (leading zeros allowed) within int64 are accepted;
// "9223372036854775808", one past INT64_MAX, gives nullopt.
TEST(Dispatch, IntegerText) {
  struct Case {
    const char* word;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"150", 150},
      {"+7", 7},
      {"007", 7},
      {"-20", -20},
      {"0", 0},
      {"-0", 0},
      {"+000", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"12345678901234567890", std::nullopt},
      {"50.5", std::nullopt},
      {"5 0", std::nullopt},
      {" 5", std::nullopt},
      {"5\n", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"--5", std::nullopt},
      {"1_000", std::nullopt},
      {"1e3", std::nullopt},
      {"status", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(system::integerText(c.word), c.value) << c.word;
}

}  // namespace
}  // namespace zuvo
