#include "system/documents/opens_with.h"

#include "common/result_line.h"
#include "common/utf8.h"
#include "platform/documents/default_app.h"

namespace zuvo::system {

std::string withoutAppExtension(const std::string& name) {
  static constexpr std::string_view extension = ".app";
  std::string out;
  size_t from = 0;
  for (size_t at; (at = name.find(extension, from)) != std::string::npos; from = at + extension.size())
    out.append(name, from, at - from);
  out.append(name, from);
  return out;
}

void opensWith(const std::string& path) {
  std::optional<std::string> name = platform::defaultApplicationName(path);
  // A desktop file's name is UTF-8 by rule, but a broken one must still give a line.
  emit({{"app", name ? withoutAppExtension(utf8Text(*name)) : std::string()}});
}

}  // namespace zuvo::system
