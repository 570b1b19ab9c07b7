#include "platform/documents/default_app.h"

#include "platform/core/module_loader.h"

namespace zuvo::platform {

std::optional<std::string> defaultApplicationName(const std::string& path) {
  // Without the module no application can be named, which is an answer, not a failure.
  auto* module = moduleTable(kDefaultAppModule);
  std::string name;
  if (!module || !module->applicationName(path.c_str(), &name)) return std::nullopt;
  return name;
}

}  // namespace zuvo::platform
