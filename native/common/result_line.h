// One JSON object written as one line on standard output: the only way either program
// answers its caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zuvo {

// Text already in the form a JSON string holds it, escaped as the writer escapes all text but
// without the quotes, kept as pieces that are written one after another. Only escape() and
// join() make one, so raw text can never pass for it. A long text is escaped where it is made,
// by whichever thread makes it, and the writer then only copies it into the line; copying a
// JsonText copies its text, so move it into the object.
class JsonText {
 public:
  // Nothing when `text` is not valid UTF-8.
  static std::optional<JsonText> escape(std::string_view text);

  // The texts one after another with `separator` between each two, taking over their pieces
  // without copying their text.
  static JsonText join(std::vector<JsonText> texts, const JsonText& separator);

  // The escaped form, in pieces: their bytes, one after another, are the string's content.
  const std::vector<std::string>& pieces() const { return pieces_; }
  size_t size() const { return size_; }

 private:
  JsonText() = default;
  std::vector<std::string> pieces_;
  size_t size_ = 0;
};

// A value of a result object. Objects keep their keys in insertion order; readers must not
// rely on any order.
class Json {
 public:
  using Array = std::vector<Json>;
  using Object = std::vector<std::pair<std::string, Json>>;

  Json(bool b) : v_(b) {}
  Json(int i) : v_(std::int64_t{i}) {}
  Json(long i) : v_(std::int64_t{i}) {}
  Json(long long i) : v_(std::int64_t{i}) {}
  Json(unsigned i) : v_(std::int64_t{i}) {}
  Json(double d) : v_(d) {}
  Json(const char* s) : v_(std::string(s)) {}
  Json(std::string s) : v_(std::move(s)) {}
  Json(std::string_view s) : v_(std::string(s)) {}
  Json(JsonText t) : v_(std::move(t)) {}
  Json(Array a) : v_(std::move(a)) {}
  Json(Object o) : v_(std::move(o)) {}

  using Value = std::variant<bool, std::int64_t, double, std::string, JsonText, Array, Object>;
  const Value& value() const { return v_; }

 private:
  Value v_;
};

// The compact line form, without the line feed; nothing when the object holds a value that
// can't be written (a non-finite number, text that is not valid UTF-8).
std::optional<std::string> serialize(const Json::Object& object);

// Makes standard output line-buffered. The first step of each program.
void lineBufferStdout();

// Writes the object as one line; writes nothing when it can't be serialised.
void emit(const Json::Object& object);

// Writes {"error": message} as one line and exits with status 1.
[[noreturn]] void fail(std::string_view message);

// What fail() does first, when set: a test that runs an operation in its own process installs
// one that throws, so that the message comes back to the test and the operation ends there.
// A hook that returns leaves fail() to write the line and exit as usual. Null (the start)
// removes it; zuvo-system itself never sets one.
using FailHook = void (*)(std::string_view message);
void setFailHook(FailHook hook);

}  // namespace zuvo
