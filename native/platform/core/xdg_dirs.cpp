#include "platform/core/xdg_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace zuvo::platform {

std::string xdgHome(const char* variable, std::string_view underHome) {
  // A relative value is invalid by the base-directory rules and is ignored like an unset one.
  const char* value = std::getenv(variable);
  if (value && value[0] == '/') return value;
  const char* home = std::getenv("HOME");
  std::string base = home && home[0] == '/' ? home : "";
  if (base.empty()) {
    passwd pw, *found = nullptr;
    char buf[4096];
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && pw.pw_dir) base = pw.pw_dir;
  }
  if (base.empty()) return "";
  return base + "/" + std::string(underHome);
}

}  // namespace zuvo::platform
