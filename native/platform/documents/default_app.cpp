#include "platform/documents/default_app.h"

#include "platform/core/module_path.h"

namespace zuvo::platform {

std::optional<std::string> defaultApplicationName(const std::string& path) {
  // Without the module no application can be named, which is an answer, not a failure.
  auto lookup = reinterpret_cast<decltype(&zuvoDefaultApplicationName)>(
      moduleSymbol("default_app_gio.so", "zuvoDefaultApplicationName"));
  std::string name;
  if (!lookup || !lookup(path.c_str(), &name)) return std::nullopt;
  return name;
}

}  // namespace zuvo::platform
