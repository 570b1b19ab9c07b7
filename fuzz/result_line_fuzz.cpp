// The line writer as a round trip: every object it writes is one line that an independent
// JSON parser reads back equal to what was written; it refuses exactly the objects holding
// text that is not UTF-8 or a number that is not finite.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "common/result_line.h"
#include "common/utf8.h"

namespace {

struct Built {
  zuvo::Json value;
  nlohmann::json expected;
};

// Reads a value off the fuzzer's bytes; `writable` turns false at anything the writer must
// refuse.
Built value(FuzzedDataProvider& p, int depth, bool& writable);

std::string text(FuzzedDataProvider& p, bool& writable) {
  std::string s = p.ConsumeRandomLengthString(64);
  if (!zuvo::isValidUtf8(s)) writable = false;
  return s;
}

zuvo::Json::Object object(FuzzedDataProvider& p, int depth, bool& writable, nlohmann::json& expected) {
  zuvo::Json::Object o;
  expected = nlohmann::json::object();
  int n = p.ConsumeIntegralInRange(0, 6);
  for (int i = 0; i < n && p.remaining_bytes() > 0; ++i) {
    std::string key = text(p, writable);
    Built v = value(p, depth + 1, writable);
    if (writable) expected[key] = v.expected;  // a repeated key: the last one counts
    o.emplace_back(std::move(key), std::move(v.value));
  }
  return o;
}

Built value(FuzzedDataProvider& p, int depth, bool& writable) {
  switch (p.ConsumeIntegralInRange(0, depth > 4 ? 3 : 5)) {
    case 0: {
      bool b = p.ConsumeBool();
      return {b, b};
    }
    case 1: {
      auto i = p.ConsumeIntegral<std::int64_t>();
      return {static_cast<long long>(i), i};
    }
    case 2: {
      double d = p.ConsumeFloatingPoint<double>();
      if (p.ConsumeBool()) d = p.ConsumeBool() ? NAN : -INFINITY;
      if (!std::isfinite(d)) writable = false;
      return {d, std::isfinite(d) ? nlohmann::json(d) : nlohmann::json()};
    }
    case 3: {
      std::string s = text(p, writable);
      return {s, s};
    }
    case 4: {
      zuvo::Json::Array a;
      nlohmann::json expected = nlohmann::json::array();
      int n = p.ConsumeIntegralInRange(0, 6);
      for (int i = 0; i < n && p.remaining_bytes() > 0; ++i) {
        Built v = value(p, depth + 1, writable);
        expected.push_back(v.expected);
        a.push_back(std::move(v.value));
      }
      return {std::move(a), expected};
    }
    default: {
      nlohmann::json expected;
      zuvo::Json::Object o = object(p, depth, writable, expected);
      return {std::move(o), expected};
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider p(data, size);
  bool writable = true;
  nlohmann::json expected;
  zuvo::Json::Object o = object(p, 0, writable, expected);
  auto line = zuvo::serialize(o);
  if (line.has_value() != writable) std::abort();
  if (!line) return 0;
  if (line->find('\n') != std::string::npos) std::abort();
  auto read = nlohmann::json::parse(*line, nullptr, /*allow_exceptions=*/false);
  if (read.is_discarded() || read != expected) std::abort();
  return 0;
}
