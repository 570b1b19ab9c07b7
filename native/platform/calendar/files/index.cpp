#include "platform/calendar/files/index.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <limits>

#include "platform/calendar/files/expand.h"
#include "platform/calendar/files/folders.h"
#include "platform/core/local_time.h"
#include "platform/core/files.h"
#include "platform/core/text.h"
#include "platform/core/atomic_file.h"
#include "platform/core/xdg_dirs.h"

namespace zuvo::platform {
namespace {

constexpr std::string_view kHeader = "zuvo calendar index 2\t";
// A file changed within this many seconds of the index being written may change again within
// the same tick of the file system's clock without its change time moving: such entries
// are kept, but parsed again next time.
constexpr long long kRacySeconds = 2;
// Floating and all-day times move with the reader's zone: spans are kept this much wider.
constexpr Instant kZoneSlack = 2 * 86400;

// --- the text form: fields separated by tabs, events by line feeds -------------------------

void escapeInto(std::string& out, std::string_view s) {
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
}

std::string unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char n = s[++i];
    out += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
  }
  return out;
}

// Times in the item's own text form (item.h), escaped as every field is.
void timeInto(std::string& out, const CalTime& t) {
  std::string text;
  appendTimeText(text, t);
  escapeInto(out, text);
}

// Only the TZID (after the kind and the fourteen digits) can hold an escaped byte.
Result<CalTime> timeFrom(std::string_view s) {
  constexpr size_t kFields = 15;
  if (s.size() <= kFields || s.find('\\', kFields) == std::string_view::npos) return timeFromText(s);
  std::string plain(s.substr(0, kFields));
  plain += unescape(s.substr(kFields));
  return timeFromText(plain);
}

Error damagedEntry() { return Error{"the index entry is damaged"}; }

// A text that may be absent: "-" for none, "=" and the text for one.
Result<std::optional<std::string>> optionalTextFrom(std::string_view s) {
  if (s == "-") return std::optional<std::string>();
  if (s.empty() || s[0] != '=') return damagedEntry();
  return std::optional<std::string>(unescape(s.substr(1)));
}

// A whole decimal number and nothing else.
Result<long long> numberFrom(std::string_view s) {
  long long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty() || s[0] == '+')
    return Error{"a number in the index is damaged"};
  return v;
}

// FNV-1a, 64 bits: stable across runs and builds.
unsigned long long hashOf(std::string_view s, unsigned long long hash = 1469598103934665603ULL) {
  for (unsigned char c : s) hash = (hash ^ c) * 1099511628211ULL;
  return hash;
}

void optionalTextInto(std::string& out, const std::optional<std::string>& s) {
  if (!s) {
    out += '-';
    return;
  }
  out += '=';
  escapeInto(out, *s);
}

// Lists inside a field are separated by a byte that escaping never produces.
constexpr char kListSep = '\x1e';

}  // namespace

std::string encodeItem(const Item& item) {
  std::string out;
  for (const ItemEvent& e : item.events) {
    escapeInto(out, e.uid);
    out += '\t';
    if (e.recurrenceId) timeInto(out, *e.recurrenceId);
    else out += '-';
    out += '\t';
    optionalTextInto(out, e.summary);
    out += '\t';
    optionalTextInto(out, e.location);
    out += '\t';
    timeInto(out, e.start);
    out += '\t';
    if (e.end) timeInto(out, *e.end);
    else out += '-';
    out += '\t';
    out += e.duration ? std::to_string(*e.duration) : "-";
    out += '\t';
    for (size_t i = 0; i < e.rrules.size(); ++i) {
      if (i) out += kListSep;
      escapeInto(out, e.rrules[i]);
    }
    for (const auto* list : {&e.rdates, &e.exdates}) {
      out += '\t';
      for (size_t i = 0; i < list->size(); ++i) {
        if (i) out += kListSep;
        timeInto(out, (*list)[i]);
      }
    }
    out += '\n';
  }
  // Zones: a line of two fields, "Z" and the component's text.
  for (const std::string& zone : item.zones) {
    out += "Z\t";
    escapeInto(out, zone);
    out += '\n';
  }
  return out;
}

Result<Item> decodeItem(std::string_view text) {
  Item item;
  for (std::string_view line : splitOn(text, '\n')) {
    if (line.empty()) continue;
    auto f = splitOn(line, '\t');
    if (f.size() == 2 && f[0] == "Z") {
      item.zones.push_back(unescape(f[1]));
      continue;
    }
    if (f.size() != 10) return damagedEntry();
    ItemEvent e;
    e.uid = unescape(f[0]);
    if (f[1] != "-") {
      auto id = timeFrom(f[1]);
      if (!id) return damagedEntry();
      e.recurrenceId = *id;
    }
    auto summary = optionalTextFrom(f[2]), location = optionalTextFrom(f[3]);
    if (!summary || !location) return damagedEntry();
    e.summary = std::move(*summary);
    e.location = std::move(*location);
    auto start = timeFrom(f[4]);
    if (!start) return damagedEntry();
    e.start = *start;
    if (f[5] != "-") {
      auto end = timeFrom(f[5]);
      if (!end) return damagedEntry();
      e.end = *end;
    }
    if (f[6] != "-") {
      auto duration = numberFrom(f[6]);
      if (!duration) return damagedEntry();
      e.duration = *duration;
    }
    if (!f[7].empty())
      for (auto r : splitOn(f[7], kListSep)) {
        if (r.empty()) return damagedEntry();
        e.rrules.push_back(unescape(r));
      }
    for (auto [field, list] : {std::pair{f[8], &e.rdates}, {f[9], &e.exdates}}) {
      if (field.empty()) continue;
      for (auto t : splitOn(field, kListSep)) {
        auto parsed = timeFrom(t);
        if (!parsed) return damagedEntry();
        list->push_back(*parsed);
      }
    }
    item.events.push_back(std::move(e));
  }
  if (item.events.empty()) return Error{"the index entry holds no event"};
  return item;
}

namespace {

// What the index keeps of one file.
struct Entry {
  long long size = -1, mtime = -1, ctime = -1, inode = -1;
  bool parses = false;
  Instant first = 0, last = 0;  // widened span; unbounded = last at the maximum
  std::string_view item;        // encoded, in the loaded index text
  std::string ownItem;          // encoded, for a file parsed in this run (item stays empty)
  std::optional<Item> decoded;
};

struct NamedEntry {
  std::string name;
  Entry entry;
};

std::string cacheFolder() {
  std::string cache = xdgHome("XDG_CACHE_HOME", ".cache");
  return cache.empty() ? "" : cache + "/zuvo/calendars";
}

std::string indexPath(const std::string& folder) {
  std::string dir = cacheFolder();
  if (dir.empty()) return "";
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.index", hashOf(folder));
  return dir + "/" + name;
}

// Index file: a header naming the folder, then per file a line
// "name\tsize\tmtime\tctime\tinode\tparses\tfirst\tlast\tbytes\tsum" followed by `bytes` of
// encoded item, where `sum` is the hash of the line before it and the item. The entries in
// file-name order; their items point into `text`. Anything that does not hold together makes
// the whole index count as absent, so that it is rebuilt from the files.
std::vector<NamedEntry> loadIndex(const std::string& path, const std::string& folder, std::string& text) {
  std::vector<NamedEntry> entries;
  auto loaded = readWholeFile(path, kIndexFileLimit);  // regular files only: never a FIFO or a device
  if (!loaded) return entries;
  text = std::move(*loaded);
  std::string header = std::string(kHeader) + folder + "\n";
  if (text.compare(0, header.size(), header) != 0) return entries;
  std::string_view rest = std::string_view(text).substr(header.size());
  auto damaged = [&] {
    entries.clear();
    return entries;
  };
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    if (nl == std::string_view::npos) return damaged();
    std::string_view line = rest.substr(0, nl);
    auto f = splitOn(line, '\t');
    rest.remove_prefix(nl + 1);
    if (f.size() != 10) return damaged();
    long long v[8];
    for (size_t i = 0; i < 8; ++i) {
      auto n = numberFrom(f[i + 1]);
      if (!n) return damaged();
      v[i] = *n;
    }
    Entry e;
    e.size = v[0], e.mtime = v[1], e.ctime = v[2], e.inode = v[3];
    if (v[4] != 0 && v[4] != 1) return damaged();
    e.parses = v[4] == 1;
    e.first = v[5], e.last = v[6];
    if (v[7] < 0 || static_cast<unsigned long long>(v[7]) > rest.size()) return damaged();
    size_t bytes = static_cast<size_t>(v[7]);
    e.item = rest.substr(0, bytes);
    std::string_view signedPart = line.substr(0, line.size() - f[9].size());
    char sum[24];
    std::snprintf(sum, sizeof sum, "%016llx", hashOf(e.item, hashOf(signedPart)));
    if (f[9] != sum) return damaged();
    rest.remove_prefix(bytes);
    std::string name = unescape(f[0]);
    if (!entries.empty() && !(entries.back().name < name)) return damaged();
    entries.push_back({std::move(name), std::move(e)});
  }
  return entries;
}

void saveIndex(const std::string& path, const std::string& folder, const std::vector<NamedEntry>& entries) {
  std::string out = std::string(kHeader) + folder + "\n";
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  long long racyFrom = (static_cast<long long>(now.tv_sec) - kRacySeconds) * 1000000000LL;
  for (const auto& [name, e] : entries) {
    std::string line;
    escapeInto(line, name);
    long long ctime = e.ctime >= racyFrom ? -1 : e.ctime;  // -1 never matches: parsed again
    line += "\t" + std::to_string(e.size) + "\t" + std::to_string(e.mtime) + "\t" + std::to_string(ctime) + "\t" +
            std::to_string(e.inode) + "\t" + (e.parses ? "1" : "0") + "\t" + std::to_string(e.first) + "\t" +
            std::to_string(e.last) + "\t" + std::to_string(e.ownItem.size() + e.item.size()) + "\t";
    unsigned long long sum = hashOf(e.item, hashOf(e.ownItem, hashOf(line)));
    char hex[24];
    std::snprintf(hex, sizeof hex, "%016llx", sum);
    out += line;
    out += hex;
    out += '\n';
    out += e.ownItem;
    out += e.item;
  }
  // A cache: when it can't be written, the next query parses again.
  if (makeDirectories(path.substr(0, path.rfind('/')), 0700)) (void)replaceFile(path, out);
}

long long nanoseconds(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

Entry entryFor(const std::string& path, const struct stat& st) {
  Entry e;
  e.size = st.st_size;
  e.mtime = nanoseconds(st.st_mtim);
  e.ctime = nanoseconds(st.st_ctim);
  e.inode = static_cast<long long>(st.st_ino);
  auto text = readWholeFile(path, kItemFileLimit);
  if (!text) return e;
  auto item = parseItem(*text);
  if (!item) return e;
  e.parses = true;
  ItemSpan span = spanOf(*item);
  e.first = span.first - kZoneSlack;
  e.last = span.unbounded ? std::numeric_limits<Instant>::max() : span.last + kZoneSlack;
  e.ownItem = encodeItem(*item);
  e.decoded = std::move(*item);
  return e;
}

}  // namespace

void forEachItem(const std::string& folder, Instant from, Instant to,
                 const std::function<void(const std::string&, const Item&)>& f) {
  std::string index = indexPath(folder), indexText;
  auto known = index.empty() ? std::vector<NamedEntry>() : loadIndex(index, folder, indexText);
  std::vector<NamedEntry> current;
  bool changed = false;
  auto names = itemFiles(folder);
  current.reserve(names.size());
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  size_t k = 0;  // both lists are in name order: walk them side by side
  for (std::string& name : names) {
    struct stat st;
    if (dir < 0 || fstatat(dir, name.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    while (k < known.size() && known[k].name < name) ++k;
    std::string path = folder + "/" + name;
    if (k < known.size() && known[k].name == name && known[k].entry.size == st.st_size &&
        known[k].entry.mtime == nanoseconds(st.st_mtim) && known[k].entry.ctime == nanoseconds(st.st_ctim) &&
        known[k].entry.inode == static_cast<long long>(st.st_ino)) {
      current.push_back(std::move(known[k++]));
    } else {
      current.push_back({std::move(name), entryFor(path, st)});
      changed = true;
    }
    Entry& e = current.back().entry;
    if (!e.parses || e.last < from || e.first > to) continue;
    if (!e.decoded) {
      if (auto decoded = decodeItem(e.item)) e.decoded = std::move(*decoded);
    }
    if (!e.decoded) {
      // An entry that does not decode is never believed: the file is read again.
      e = entryFor(path, st);
      changed = true;
      if (!e.parses) continue;
    }
    f(path, *e.decoded);
  }
  if (dir >= 0) close(dir);
  // Entries of files that are gone make the index stale too.
  if (!index.empty() && (changed || current.size() != known.size())) saveIndex(index, folder, current);
}

}  // namespace zuvo::platform
