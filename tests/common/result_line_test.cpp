/*
 * Tests the result-line writer: serialize and emit, JsonText::escape and join, utf8Text and
 * isValidUtf8, and fail with its hook. Each escaping case is checked twice, once through serialize
 * directly and once through text escaped in advance, and both must give the same bytes. Output is
 * also parsed back with nlohmann to check the round trip. Input that cannot be represented
 * (invalid UTF-8, NaN, infinity) makes serialize and escape return nothing. utf8Text is the path
 * that instead replaces the bad bytes.
 */
#include "common/result_line.h"
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "in_process.h"

namespace zuvo {
namespace {

// serialize returns an optional; "<nothing>" makes a refused object show up as a readable
// mismatch.
std::string line(const Json::Object& o) { return serialize(o).value_or("<nothing>"); }

TEST(ResultLine, EscapesTextAsTheHostExpects) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a/b", R"("a\/b")"},
      {"say \"hi\" \\ now", R"("say \"hi\" \\ now")"},
      {"one\ntwo\r\tthree", R"("one\ntwo\r\tthree")"},
      {std::string("nul\0bell\x07", 9) + "\x1f\b\f", R"("nul\u0000bell\u0007\u001f\b\f")"},
      {"can't be set from Zuvo \xE2\x80\x94 an external",
       "\"can't be set from Zuvo \xE2\x80\x94 an external\""},
      {"\xF0\x9F\x98\x80 \x7F", "\"\xF0\x9F\x98\x80 \x7F\""},
      {"\xE2\x80\xA8 and \xE2\x80\xA9", "\"\xE2\x80\xA8 and \xE2\x80\xA9\""},
      {"", R"("")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(line({{"k", c.in}}), "{\"k\":" + c.out + "}") << c.in;
    // Parsing the line back gives the original text, including the embedded NUL.
    EXPECT_EQ(nlohmann::json::parse(line({{"k", c.in}}))["k"], c.in);
    // Text escaped ahead, by another thread say, is written as the text itself would be.
    auto escaped = JsonText::escape(c.in);
    ASSERT_TRUE(escaped) << c.in;
    EXPECT_EQ(line({{"k", *escaped}}), "{\"k\":" + c.out + "}") << c.in;
    // JsonText holds the body without its quotes: "a/b" escapes to a\/b, 4 bytes, which is the
    // expected 6 bytes minus 2.
    EXPECT_EQ(escaped->size(), c.out.size() - 2) << c.in;
  }
}

TEST(ResultLine, EscapesACharacterWhereverItFallsInALongText) {
  // Long text is looked at eight bytes at a time: each character at each place in a word,
  // beside the bytes next to those that need escaping.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\"", R"(\")"},
      {"\\", R"(\\)"},
      {"/", R"(\/)"},
      {"\n", R"(\n)"},
      {"\x01", R"(\u0001)"},
      {"\x1f", R"(\u001f)"},
      {" ", " "},
      {"!", "!"},
      {"#", "#"},
      {".", "."},
      {"0", "0"},
      {"[", "["},
      {"]", "]"},
      {"\x7f", "\x7f"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xE2\x80\xA8", "\xE2\x80\xA8"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    // The filler always totals 20 bytes, so the character lands at offsets 0 to 16, across more
    // than two 8-byte words.
    for (size_t at = 0; at <= 16; ++at) {
      std::string before(at, 'a'), after(20 - at, 'z');
      std::string want = "{\"k\":\"" + before + c.out + after + "\"}";
      EXPECT_EQ(line({{"k", before + c.in + after}}), want) << c.in << " at " << at;
      EXPECT_EQ(line({{"k", *JsonText::escape(before + c.in + after)}}), want) << c.in << " at " << at;
    }
  }
  // A lone lead byte, 0xFF, a lone continuation byte and an encoded surrogate are refused by both
  // routes at every offset.
  for (std::string bad : {"\xC3", "\xFF", "\x80", "\xED\xA0\x80"}) {
    for (size_t at = 0; at <= 16; ++at) {
      std::string text = std::string(at, 'a') + bad + std::string(20 - at, 'z');
      EXPECT_FALSE(serialize({{"k", text}})) << at;
      EXPECT_FALSE(JsonText::escape(text)) << at;
    }
  }
}

TEST(ResultLine, JoinedEscapedTextsAreWrittenAsTheJoinedText) {
  // The pieces include an empty one and ones ending in newlines, so separators sit next to escaped
  // newlines.
  const std::vector<std::string> pieces = {"a/b\n", "\"q\"\t\x01", "", "caf\xC3\xA9\n\n",
                                           "\xE2\x80\xA8"};
  const JsonText blankLine = *JsonText::escape("\n\n");
  // n runs from 0 up to the full count; with 0 pieces the joined text is "" and the line is
  // {"text":"","pages":3}.
  for (size_t n = 0; n <= pieces.size(); ++n) {
    std::vector<JsonText> escaped;
    std::string joined;
    for (size_t k = 0; k < n; ++k) {
      escaped.push_back(*JsonText::escape(pieces[k]));
      // The separator goes between pieces, never before the first one.
      joined += (k ? "\n\n" : "") + pieces[k];
    }
    JsonText text = JsonText::join(std::move(escaped), blankLine);
    EXPECT_EQ(line({{"text", text}, {"pages", 3}}), line({{"text", joined}, {"pages", 3}})) << n;
    // The 6 bytes are `{"k":` and `}`; for n = 0, the 8-byte line minus 6 leaves 2, the empty text
    // plus its quotes.
    EXPECT_EQ(text.size() + 2, line({{"k", joined}}).size() - 6) << n;
  }
}

TEST(ResultLine, WritesScalarsCompactly) {
  EXPECT_EQ(line({{"on", true}}), R"({"on":true})");
  EXPECT_EQ(line({{"on", false}}), R"({"on":false})");
  EXPECT_EQ(line({{"percent", 75}}), R"({"percent":75})");
  EXPECT_EQ(line({{"n", -20}}), R"({"n":-20})");
  // The smallest long long must be written exactly, with no overflow when it is negated.
  EXPECT_EQ(line({{"n", std::numeric_limits<long long>::min()}}), R"({"n":-9223372036854775808})");
  EXPECT_EQ(line({{"a", Json::Array{1, "x", Json::Object{{"b", false}}}}, {"c", Json::Array{}}}),
            R"({"a":[1,"x",{"b":false}],"c":[]})");
  EXPECT_EQ(line({}), "{}");
}

TEST(ResultLine, FractionsReadBackToTheSameDouble) {
  // Includes 1e21 and 0.0; the test checks only that parsing the text gives back the identical
  // double.
  for (double d : {0.75, 0.1, 1.0 / 3, 1e-300, 123456789.125, -0.5, 1e21, 0.0}) {
    auto text = line({{"x", d}});
    EXPECT_EQ(nlohmann::json::parse(text)["x"].get<double>(), d) << text;
  }
}

// NaN, an infinity nested in an array, and bad bytes in a value or a key each make the whole
// object unwritable.
TEST(ResultLine, WritesNothingForWhatItCannotRepresent) {
  EXPECT_FALSE(serialize({{"x", std::nan("")}}));
  EXPECT_FALSE(serialize({{"x", Json::Array{std::numeric_limits<double>::infinity()}}}));
  EXPECT_FALSE(serialize({{"x", "bad \xC3 byte"}}));
  EXPECT_FALSE(serialize({{"\xFF", 1}}));
  EXPECT_FALSE(serialize({{"surrogate", "\xED\xA0\x80"}}));
  EXPECT_FALSE(serialize({{"overlong", "\xC0\xAF"}}));
  EXPECT_FALSE(JsonText::escape("bad \xC3 byte"));
  EXPECT_FALSE(JsonText::escape("cut short \xF0\x9F\x98"));
}

// A truncated sequence gets one replacement, while an overlong or out-of-range sequence gets one
// per byte; the result is always valid UTF-8.
TEST(Utf8Text, ReplacesEachInvalidSequence) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x80", "\xEF\xBF\xBD"},              // truncated sequence: one replacement
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong: each byte
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
      {"2026-13-01T\xE9", "2026-13-01T\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8Text(c.in), c.out);
    EXPECT_TRUE(isValidUtf8(utf8Text(c.in)));
  }
}

TEST(Fail, AHookThatThrowsTakesTheMessageOutAndNothingIsWritten) {
  // With the hook that runInProcess installs, fail hands the message over as r.failure, and
  // nothing reaches stdout.
  auto r = test::runInProcess([] { fail("No calendar called \"a/b\"."); });
  EXPECT_EQ(r.failure, "No calendar called \"a/b\".");
  EXPECT_EQ(r.out, "");
  // The hook is gone again: a result line is still a result line.
  r = test::runInProcess([] { emit({{"on", true}}); });
  EXPECT_FALSE(r.failure);
  EXPECT_EQ(r.out, "{\"on\":true}\n");
}

TEST(FailDeathTest, EndsTheRunWithStatusOneWithoutAHookAndWhenTheHookReturns) {
  EXPECT_EXIT(fail("gone"), testing::ExitedWithCode(1), "");
  // EXPECT_EXIT runs its statement in a child process, so the hook set here never reaches the
  // other tests; a hook that returns still ends the run with status 1.
  EXPECT_EXIT(
      {
        setFailHook([](std::string_view) {});
        fail("gone");
      },
      testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace zuvo
