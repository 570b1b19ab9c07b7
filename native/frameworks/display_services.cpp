// lib/zuvo/DisplayServices.so: the brightness of the computer's own panel, as the kernel's
// backlight devices hold it. An external monitor has no backlight device: its brightness is
// its own, and asking for it is refused.
//
// Reading needs nothing but sysfs. Setting goes through logind, which lets the user of the
// active session set a backlight without being root; that call lives in the companion
// DisplayServices-logind.so, so that reading never loads GIO.
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

#include "frameworks/export.h"
#include "platform/core/module_loader.h"
#include "platform/settings/displays.h"

namespace {

// Statuses besides 0 (done).
constexpr int32_t noBacklight = 1;  // no such display, an external one, or a panel without one
constexpr int32_t unreadable = 2;
constexpr int32_t unwritable = 3;

const std::string backlights = "/sys/class/backlight";

struct Backlight {
  std::string name;
  std::string folder;
};

std::optional<long> readNumber(const std::string& path) {
  std::ifstream f(path);
  long value;
  if (!(f >> value)) return std::nullopt;
  return value;
}

std::string readWord(const std::string& path) {
  std::ifstream f(path);
  std::string word;
  f >> word;
  return word;
}

// Firmware interfaces (ACPI) know the panel best, then platform drivers, then the graphics
// card's own registers, as the desktops rank them.
int rank(const std::string& type) {
  if (type == "firmware") return 0;
  if (type == "platform") return 1;
  if (type == "raw") return 2;
  return -1;
}

// The DRM connector a raw backlight hangs off, when it says ("card0-eDP-1"), else "".
std::string connectorOf(const std::string& folder) {
  char target[PATH_MAX];
  ssize_t n = readlink((folder + "/device").c_str(), target, sizeof target - 1);
  if (n <= 0) return "";
  std::string path(target, static_cast<size_t>(n));
  std::string name = path.substr(path.rfind('/') + 1);
  return name.starts_with("card") && name.find('-') != std::string::npos ? name : "";
}

// The backlight of `display` when it is an online built-in panel: the best ranked backlight,
// leaving out raw ones that belong to another connector; by name among equals.
std::optional<Backlight> backlightOf(zuvo::platform::DisplayId display) {
  std::optional<zuvo::platform::Display> panel;
  for (auto& d : zuvo::platform::onlineDisplays())
    if (d.id == display) panel = d;
  if (!panel || !panel->builtin) return std::nullopt;
  std::optional<Backlight> best;
  int bestRank = INT_MAX;
  DIR* dir = opendir(backlights.c_str());
  if (!dir) return std::nullopt;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name.starts_with(".")) continue;
    std::string folder = backlights + "/" + name;
    int r = rank(readWord(folder + "/type"));
    if (r < 0) continue;
    if (r == 2) {
      std::string connector = connectorOf(folder);
      if (!connector.empty() && connector != panel->connector) continue;
    }
    if (r < bestRank || (r == bestRank && name < best->name)) {
      best = Backlight{name, folder};
      bestRank = r;
    }
  }
  closedir(dir);
  return best;
}

bool setThroughLogind(const Backlight& backlight, long value) {
  Dl_info self;
  if (!dladdr(reinterpret_cast<void*>(&backlightOf), &self) || !self.dli_fname) return false;
  std::string path = self.dli_fname;
  path = path.substr(0, path.rfind('/') + 1) + "DisplayServices-logind.so";
  using Set = bool(const char* subsystem, const char* name, std::uint32_t value);
  auto* set = zuvo::platform::functionIn<Set>(
      zuvo::platform::openObject(path, zuvo::platform::Binding::now), "zuvoLogindSetBrightness");
  return set && set("backlight", backlight.name.c_str(), static_cast<std::uint32_t>(value));
}

bool setThroughSysfs(const Backlight& backlight, long value) {
  std::ofstream f(backlight.folder + "/brightness");
  f << value << '\n';
  f.flush();
  return static_cast<bool>(f);
}

}  // namespace

// The brightness of `display` as a fraction of full brightness. 0 when done.
ZUVO_FRAMEWORK_EXPORT int32_t DisplayServicesGetBrightness(std::uint32_t display, float* fraction) {
  auto backlight = backlightOf(display);
  if (!backlight) return noBacklight;
  auto value = readNumber(backlight->folder + "/brightness");
  auto max = readNumber(backlight->folder + "/max_brightness");
  if (!value || !max || *max <= 0) return unreadable;
  *fraction = static_cast<float>(*value) / static_cast<float>(*max);
  return 0;
}

// Sets `display` to `fraction` of full brightness (kept within 0 to 1). 0 when done.
ZUVO_FRAMEWORK_EXPORT int32_t DisplayServicesSetBrightness(std::uint32_t display, float fraction) {
  auto backlight = backlightOf(display);
  if (!backlight) return noBacklight;
  auto max = readNumber(backlight->folder + "/max_brightness");
  if (!max || *max <= 0 || std::isnan(fraction)) return unwritable;
  long value = std::lround(std::clamp(double{fraction}, 0.0, 1.0) * static_cast<double>(*max));
  // Without logind (or when it refuses), the file itself: writable by root, and on many
  // machines by the video group.
  if (setThroughLogind(*backlight, value) || setThroughSysfs(*backlight, value)) return 0;
  return unwritable;
}
