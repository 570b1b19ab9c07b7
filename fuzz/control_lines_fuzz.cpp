// The control reader over arbitrary bytes cut into arbitrary pieces: the lines it hands on
// must be exactly those of the whole input read at once, and never longer than it keeps.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "speech/control_reader.h"

namespace {

// The lines of the whole input, read the plain way.
std::vector<std::string> expectedLines(std::string_view input) {
  std::vector<std::string> lines;
  while (!input.empty()) {
    std::size_t newline = input.find('\n');
    std::string_view raw = input.substr(0, newline);
    bool ended = newline != std::string_view::npos;
    if (raw.size() <= zuvo::speech::kMaxControlLine) {
      std::string_view text = raw;
      if (ended && text.ends_with('\r')) text.remove_suffix(1);
      lines.emplace_back(zuvo::speech::trimSpaces(text));
    }
    if (!ended) break;
    input.remove_prefix(newline + 1);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  // The first bytes choose where the pieces end; the rest is the input. Short inputs are
  // stretched by repeating them, so that lines past the limit are reached too.
  std::size_t repeat = provider.ConsumeIntegralInRange<std::size_t>(1, 3000);
  std::vector<std::size_t> cuts;
  for (int i = 0; i < 16 && provider.remaining_bytes() > 0; ++i)
    cuts.push_back(provider.ConsumeIntegralInRange<std::size_t>(1, 5000));
  std::string unit = provider.ConsumeRemainingBytesAsString();
  std::string input;
  for (std::size_t i = 0; i < repeat && input.size() < 20000; ++i) input += unit;

  std::vector<std::string> lines;
  zuvo::speech::ControlLines reader([&](std::string line) {
    if (line.size() > zuvo::speech::kMaxControlLine) std::abort();
    lines.push_back(std::move(line));
  });
  std::string_view rest = input;
  for (std::size_t k = 0; !rest.empty(); ++k) {
    std::size_t n = cuts.empty() ? rest.size() : cuts[k % cuts.size()];
    reader.feed(rest.substr(0, n));
    rest.remove_prefix(std::min(n, rest.size()));
  }
  reader.finish();
  if (lines != expectedLines(input)) std::abort();
  return 0;
}
