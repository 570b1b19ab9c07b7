// Arguments are arbitrary bytes: reading them as text must always give valid UTF-8 that the
// writer accepts, and the routing's integer test must agree with a plain reading of the digits.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/result_line.h"
#include "common/utf8.h"
#include "system/dispatch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string text = zuvo::utf8Text(bytes);
  if (!zuvo::isValidUtf8(text)) std::abort();
  if (zuvo::isValidUtf8(bytes) && text != bytes) std::abort();
  auto line = zuvo::serialize({{"error", text}});
  if (!line || line->find('\n') != std::string::npos) std::abort();

  if (auto value = zuvo::system::integerText(bytes)) {
    if (std::to_string(*value) != std::to_string(std::strtoll(bytes.c_str(), nullptr, 10))) std::abort();
  }
  return 0;
}
