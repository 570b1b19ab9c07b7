#include "platform/settings/user_defaults.h"

#include "platform/core/module_loader.h"

namespace zuvo::platform {

std::optional<std::string> userDefaultString(std::string_view key) {
  // The module links GIO, which no other request of zuvo-system pays for.
  auto* module = moduleTable(kUserDefaultsModule);
  if (!module) return std::nullopt;
  const char* value = module->value(std::string(key).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace zuvo::platform
