#include "platform/settings/plasma_colors.h"

#include <strings.h>

#include <cstdlib>
#include <vector>

#include "platform/core/files.h"
#include "platform/core/xdg_dirs.h"
#include "platform/settings/outside_program.h"

namespace zuvo::platform {
namespace {

// kdeglobals and the scheme files are a few kilobytes; anything far larger is no such file.
constexpr size_t fileLimit = 1 << 20;

// plasma-apply-colorscheme writes a file and tells the running session; on a busy desktop
// that takes about a second.
constexpr std::chrono::milliseconds applyLimit{3000};

std::vector<std::string> split(std::string_view list) {
  std::vector<std::string> parts;
  while (true) {
    auto colon = list.find(':');
    if (!list.substr(0, colon).empty()) parts.emplace_back(list.substr(0, colon));
    if (colon == std::string_view::npos) return parts;
    list.remove_prefix(colon + 1);
  }
}

// The absolute folders of a list variable of the base-directory rules, or its default.
std::vector<std::string> xdgDirs(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  std::vector<std::string> dirs;
  for (auto& dir : split(value && *value ? value : fallback))
    if (dir.starts_with('/')) dirs.push_back(dir);
  return dirs;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The value of `key` in `group` of the KConfig file at `path`. Option markers after a key
// ("ColorScheme[$i]") are looked past; keys for one language ("Name[de]") are other keys.
std::optional<std::string> configValue(const std::string& path, std::string_view group,
                                       std::string_view key) {
  auto text = readWholeFile(path, fileLimit);
  if (!text) return std::nullopt;
  std::string_view rest = *text;
  bool inGroup = false;
  std::optional<std::string> value;
  while (!rest.empty()) {
    auto end = rest.find('\n');
    std::string_view line = trim(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      inGroup = line == "[" + std::string(group) + "]";
      continue;
    }
    if (!inGroup) continue;
    auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view name = trim(line.substr(0, equals));
    while (name.ends_with(']') && name.find("[$") != std::string_view::npos)
      name = name.substr(0, name.rfind("[$"));
    // A later line of the same key wins, as KConfig reads it.
    if (name == key) value = std::string(trim(line.substr(equals + 1)));
  }
  return value;
}

// The value in the first kdeglobals that has it: the user's own, then the system's.
std::optional<std::string> kdeglobals(std::string_view group, std::string_view key) {
  std::vector<std::string> dirs;
  std::string home = xdgHome("XDG_CONFIG_HOME", ".config");
  if (!home.empty()) dirs.push_back(home);
  for (auto& dir : xdgDirs("XDG_CONFIG_DIRS", "/etc/xdg")) dirs.push_back(dir);
  for (auto& dir : dirs)
    if (auto value = configValue(dir + "/kdeglobals", group, key)) return value;
  return std::nullopt;
}

// The installed file of the colour scheme `name`, the user's own first; "" when none.
std::string schemeFile(const std::string& name) {
  std::vector<std::string> dirs;
  std::string home = xdgHome("XDG_DATA_HOME", ".local/share");
  if (!home.empty()) dirs.push_back(home);
  for (auto& dir : xdgDirs("XDG_DATA_DIRS", "/usr/local/share:/usr/share")) dirs.push_back(dir);
  for (auto& dir : dirs) {
    std::string path = dir + "/color-schemes/" + name + ".colors";
    if (readWholeFile(path, fileLimit)) return path;
  }
  return "";
}

std::optional<int> channel(std::string_view text) {
  text = trim(text);
  if (text.empty() || text.size() > 3) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value <= 255 ? std::optional<int>(value) : std::nullopt;
}

std::optional<int> hexChannel(std::string_view two) {
  int value = 0;
  for (char c : two) {
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) return std::nullopt;
    value = value * 16 + digit;
  }
  return value;
}

}  // namespace

bool plasmaSession() {
  const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
  if (!desktops) return false;
  for (auto& name : split(desktops))
    if (strcasecmp(name.c_str(), "KDE") == 0) return true;
  return false;
}

std::optional<bool> isDarkColor(std::string_view value) {
  value = trim(value);
  std::optional<int> rgb[3];
  if (value.starts_with('#') && value.size() == 7) {
    for (int i = 0; i < 3; ++i) rgb[i] = hexChannel(value.substr(1 + 2 * i, 2));
  } else {
    std::vector<std::string_view> parts;
    while (true) {
      auto comma = value.find(',');
      parts.push_back(value.substr(0, comma));
      if (comma == std::string_view::npos) break;
      value.remove_prefix(comma + 1);
    }
    if (parts.size() != 3 && parts.size() != 4) return std::nullopt;
    for (int i = 0; i < 3; ++i) rgb[i] = channel(parts[i]);
    if (parts.size() == 4 && !channel(parts[3])) return std::nullopt;
  }
  if (!rgb[0] || !rgb[1] || !rgb[2]) return std::nullopt;
  double luma = 0.2126 * *rgb[0] + 0.7152 * *rgb[1] + 0.0722 * *rgb[2];
  return luma < 127.5;
}

bool plasmaSchemeIsDark() {
  auto name = kdeglobals("General", "ColorScheme");
  if (name == "BreezeDark") return true;
  if (name == "BreezeLight" || name == "Breeze" || name == "BreezeClassic") return false;
  // The colours the applications are drawn with are copied into kdeglobals when a scheme is
  // applied; the scheme's own file is the fallback for a kdeglobals that names one only.
  std::optional<bool> dark;
  if (auto background = kdeglobals("Colors:Window", "BackgroundNormal")) dark = isDarkColor(*background);
  if (!dark && name && !name->empty() && name->find('/') == std::string::npos) {
    std::string file = schemeFile(*name);
    if (!file.empty())
      if (auto background = configValue(file, "Colors:Window", "BackgroundNormal"))
        dark = isDarkColor(*background);
  }
  return dark.value_or(false);
}

std::string breezeScheme(bool dark) {
  if (dark) return "BreezeDark";
  return schemeFile("BreezeLight").empty() && !schemeFile("Breeze").empty() ? "Breeze" : "BreezeLight";
}

bool applyPlasmaScheme(bool dark) {
  std::string scheme = breezeScheme(dark);
  // The tool answers 0 also for a scheme it does not find, and changes nothing; what it did
  // is what kdeglobals names afterwards. It drops the name when it is Plasma's default, the
  // light scheme.
  if (schemeFile(scheme).empty()) return false;
  std::string tool = findProgram("plasma-apply-colorscheme");
  if (tool.empty()) return false;
  return runProgram(tool, {scheme}, applyLimit) == 0 &&
         kdeglobals("General", "ColorScheme").value_or(breezeScheme(false)) == scheme;
}

}  // namespace zuvo::platform
