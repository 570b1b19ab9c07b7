#include "platform/settings/user_defaults.h"

#include "platform/core/module_path.h"

namespace zuvo::platform {

std::optional<std::string> userDefaultString(std::string_view key) {
  // The module links GIO, which no other request of zuvo-system pays for.
  using Lookup = const char*(const char* key);
  auto lookup = reinterpret_cast<Lookup*>(moduleSymbol("user_defaults.so", "zuvoUserDefault"));
  if (!lookup) return std::nullopt;
  const char* value = lookup(std::string(key).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace zuvo::platform
