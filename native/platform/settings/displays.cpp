/*
 * Lists the connected DRM connectors in a sysfs folder and gives each a numeric id. onlineDisplays
 * keeps the entries whose names split into a card number and a connector, and sorts them by card
 * and then in natural connector order. It reads each one's status file and builds a Display from
 * an FNV-1a hash of the full entry name and whether the connector type is a built-in panel.
 */
#include "platform/settings/displays.h"

#include <dirent.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <tuple>

namespace zuvo::platform {
namespace {

// "card0-eDP-1" -> card 0, connector "eDP-1"; nothing for "card0", "renderD128", "version".
bool splitName(std::string_view name, unsigned& card, std::string_view& connector) {
  if (!name.starts_with("card")) return false;
  size_t i = 4, dash = name.find('-', i);
  // A dash right after "card", as in "card-X", means there are no card digits.
  if (dash == std::string_view::npos || dash == i) return false;
  card = 0;
  for (; i < dash; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    card = card * 10 + static_cast<unsigned>(name[i] - '0');
  }
  connector = name.substr(dash + 1);
  // A name like "card0-" has an empty connector and is rejected.
  return !connector.empty();
}

// Orders "DP-2" before "DP-10": runs of digits compare by value.
bool naturalLess(std::string_view a, std::string_view b) {
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      size_t i2 = i, j2 = j;
      while (i2 < a.size() && isDigit(a[i2])) ++i2;
      while (j2 < b.size() && isDigit(b[j2])) ++j2;
      auto x = a.substr(i, i2 - i), y = b.substr(j, j2 - j);
      while (x.size() > 1 && x[0] == '0') x.remove_prefix(1);
      while (y.size() > 1 && y[0] == '0') y.remove_prefix(1);
      // With leading zeros stripped, the longer run is the larger number. For "DP-2" against
      // "DP-10", the runs "2" and "10" have lengths 1 and 2, so DP-2 sorts first.
      if (x.size() != y.size()) return x.size() < y.size();
      // Runs of equal length compare digit by digit. "007" and "7" strip to equal runs, so the
      // comparison goes on past them.
      if (x != y) return x < y;
      i = i2;
      j = j2;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  // When one name is used up, the one with fewer characters left is less. Equal remainders give
  // false, which keeps the ordering strict for std::sort.
  return a.size() - i < b.size() - j;
}

// The connector type is the name without its trailing "-<index>": "eDP", "HDMI-A", "DSI".
bool isBuiltinConnector(std::string_view connector) {
  auto dash = connector.rfind('-');
  // With no dash, rfind gives npos and substr keeps the whole name. "HDMI-A-1" gives "HDMI-A".
  auto type = connector.substr(0, dash);
  static constexpr std::array<std::string_view, 3> panels = {"eDP", "LVDS", "DSI"};
  return std::find(panels.begin(), panels.end(), type) != panels.end();
}

bool isConnected(const std::string& folder) {
  std::ifstream f(folder + "/status");
  std::string status;
  std::getline(f, status);
  // A missing or unreadable status file leaves status empty, which counts as not connected.
  return status == "connected";
}

}  // namespace

DisplayId displayId(std::string_view connector) {
  std::uint32_t hash = 2166136261u;  // FNV-1a: cheap, and the same in every process
  for (char c : connector) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  // 0 is reserved for no display, so a zero hash is mapped to 1.
  return hash == 0 ? 1 : hash;
}

std::vector<Display> onlineDisplays(const std::string& drmFolder) {
  struct Entry {
    unsigned card;
    std::string name, connector;
  };
  std::vector<Entry> entries;
  // An unreadable folder yields no entries, and so an empty list.
  if (DIR* dir = opendir(drmFolder.c_str())) {
    while (dirent* e = readdir(dir)) {
      unsigned card;
      std::string_view connector;
      if (splitName(e->d_name, card, connector))
        entries.push_back({card, e->d_name, std::string(connector)});
    }
    closedir(dir);
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.card != b.card) return a.card < b.card;
    return naturalLess(a.connector, b.connector);
  });
  std::vector<Display> displays;
  for (const auto& e : entries)
    if (isConnected(drmFolder + "/" + e.name))
      displays.push_back({displayId(e.name), e.name, isBuiltinConnector(e.connector)});
  return displays;
}

}  // namespace zuvo::platform
