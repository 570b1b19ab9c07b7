#include "platform/calendar/files/index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/calendar/files/expand.h"
#include "platform/calendar/files/folders.h"
#include "platform/calendar/files/item_text.h"
#include "platform/core/atomic_file.h"
#include "platform/core/files.h"
#include "platform/core/text.h"
#include "platform/core/xdg_dirs.h"

namespace zuvo::platform {
namespace {

// A file changed within this many seconds of the index being written may change again within
// the same tick of the file system's clock without its change time moving: such entries
// are kept, but parsed again next time.
constexpr long long kRacySeconds = 2;
// Floating and all-day times move with the reader's zone: spans are kept this much wider.
constexpr Instant kZoneSlack = 2 * 86400;

// FNV-1a, 64 bits: stable across runs and builds.
unsigned long long hashOf(std::string_view s, unsigned long long hash = 1469598103934665603ULL) {
  for (unsigned char c : s) hash = (hash ^ c) * 1099511628211ULL;
  return hash;
}

// --- the index file ------------------------------------------------------------------------
//
// One file per calendar folder, written whole and renamed into place, read back with pread:
//   Header | the folder's path | Record[count] | names | items
// The header, the path, the records and the names (the table) carry one sum, checked on every
// load; each item carries its own, checked when the item is decoded, so that a query reads
// and checks only the items near its window. Numbers are in the machine's own byte order: the
// index never leaves the machine, and one of another layout fails the header's check.

// Raised whenever what an entry holds would be worked out differently (spans included).
constexpr char kMagic[8] = {'Z', 'U', 'V', 'O', 'C', 'I', 'X', '5'};

struct Header {
  char magic[8];
  std::uint32_t recordBytes;  // sizeof(Record): a build with another layout starts anew
  std::uint32_t folderBytes;
  // The folder as it was when the index was written; -1 when it had changed too recently to
  // be trusted (see kRacySeconds): then its files are listed again.
  std::int64_t folderInode, folderMtime, folderCtime;
  std::uint64_t count, namesBytes, itemsBytes;
  std::uint64_t tableSum;  // of everything before the items, this field counted as zero
};

// What the index keeps of one file. A file whose stat no longer matches is parsed again.
struct Record {
  std::int64_t size, mtime, ctime, inode;  // ctime -1: parse again next time
  std::int64_t first, last;                // span of its occurrences, widened by kZoneSlack
  std::uint64_t itemSum;
  std::uint64_t itemOffset;  // in the items
  std::uint32_t itemBytes;
  std::uint32_t nameOffset, nameBytes;  // in the names
  std::uint32_t parses;                 // 0: the file is no event; it has no item
};

// A sum over 8-byte words, to tell a damaged or torn index from a whole one (not a defence
// against someone who may write the user's cache: what the index says is checked anyway).
std::uint64_t sumOf(std::string_view s, std::uint64_t sum = 0x9e3779b97f4a7c15ULL) {
  auto mix = [&](std::uint64_t w) {
    sum = (sum ^ w) * 0xff51afd7ed558ccdULL;
    sum ^= sum >> 29;
  };
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    mix(w);
  }
  std::uint64_t tail = 0;
  if (i < s.size()) std::memcpy(&tail, s.data() + i, s.size() - i);
  mix(tail ^ (static_cast<std::uint64_t>(s.size()) << 56));
  return sum;
}

long long nanoseconds(const timespec& t) {
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// What a file's stat tells of it for the index.
struct FileStamp {
  std::int64_t size = 0, mtime = 0, ctime = 0, inode = 0;
};

bool operator==(const FileStamp& a, const FileStamp& b) {
  return a.size == b.size && a.mtime == b.mtime && a.ctime == b.ctime && a.inode == b.inode;
}

// The stamp of the file `name` in the folder open as `dir`; false when it is not a regular file.
bool statAt(int dir, std::string_view name, FileStamp& stamp) {
  char path[NAME_MAX + 1];
  if (name.size() > NAME_MAX) return false;
  std::memcpy(path, name.data(), name.size());
  path[name.size()] = '\0';
  struct stat st;
  if (fstatat(dir, path, &st, 0) != 0 || !S_ISREG(st.st_mode)) return false;
  stamp = {st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim),
           static_cast<std::int64_t>(st.st_ino)};
  return true;
}

bool sameFile(const Record& r, const FileStamp& f) {
  return FileStamp{r.size, r.mtime, r.ctime, r.inode} == f;
}

// The names itemFiles gives: a name the index holds is a path inside the folder, never more.
bool eventFileName(std::string_view name) {
  return name.size() > 4 && name[0] != '.' && name.substr(name.size() - 4) == ".ics" &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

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

bool readAt(int fd, char* to, size_t bytes, off_t at) {
  while (bytes > 0) {
    ssize_t n = pread(fd, to, bytes, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    to += n, bytes -= static_cast<size_t>(n), at += n;
  }
  return true;
}

// A loaded index: its table in memory, its items read on demand from the open file.
class Index {
 public:
  ~Index() {
    if (fd_ >= 0) close(fd_);
  }

  // False (and nothing loaded) unless the file at `path` is a whole index of `folder`.
  bool load(const std::string& path, const std::string& folder) {
    // Regular files only, opened without waiting: never a FIFO or a device.
    fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<unsigned long long>(st.st_size) > kIndexFileLimit ||
        st.st_size < static_cast<off_t>(sizeof header_) ||
        !readAt(fd_, reinterpret_cast<char*>(&header_), sizeof header_, 0))
      return fail();
    const Header& h = header_;
    unsigned long long fileSize = static_cast<unsigned long long>(st.st_size);
    if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 || h.recordBytes != sizeof(Record) ||
        h.folderBytes != folder.size() || h.count > fileSize / sizeof(Record) ||
        h.namesBytes > fileSize || h.itemsBytes > fileSize)
      return fail();
    unsigned long long tableBytes =
        sizeof(Header) + h.folderBytes + h.count * sizeof(Record) + h.namesBytes;
    if (tableBytes + h.itemsBytes != fileSize) return fail();
    table_.resize(static_cast<size_t>(tableBytes));
    if (!readAt(fd_, table_.data(), table_.size(), 0)) return fail();
    std::memset(table_.data() + offsetof(Header, tableSum), 0, sizeof h.tableSum);
    if (sumOf(table_) != h.tableSum) return fail();
    if (std::string_view(table_).substr(sizeof(Header), h.folderBytes) != folder) return fail();
    records_ = table_.data() + sizeof(Header) + h.folderBytes;
    names_ = std::string_view(table_).substr(static_cast<size_t>(tableBytes - h.namesBytes));
    itemsAt_ = static_cast<off_t>(tableBytes);
    // Every record points inside its sections, names are event file names in strictly
    // rising order: what the walk side by side with the folder needs.
    for (size_t i = 0; i < h.count; ++i) {
      Record r = record(i);
      if (static_cast<unsigned long long>(r.nameOffset) + r.nameBytes > h.namesBytes ||
          r.itemOffset > h.itemsBytes || r.itemBytes > h.itemsBytes - r.itemOffset || r.parses > 1 ||
          (r.parses == 0 && r.itemBytes != 0))
        return fail();
      std::string_view n = names_.substr(r.nameOffset, r.nameBytes);
      if (!eventFileName(n) || (i > 0 && !(name(i - 1) < n))) return fail();
    }
    return true;
  }

  size_t size() const { return loaded() ? static_cast<size_t>(header_.count) : 0; }
  Record record(size_t i) const {
    Record r;
    std::memcpy(&r, records_ + i * sizeof(Record), sizeof r);
    return r;
  }
  std::string_view name(size_t i) const {
    Record r = record(i);
    return names_.substr(r.nameOffset, r.nameBytes);
  }

  // Whether the folder is as it was when the index was written, so that the index's names
  // are its event files.
  bool folderUnchanged(const struct stat& st) const {
    return loaded() && header_.folderCtime != -1 &&
           header_.folderInode == static_cast<std::int64_t>(st.st_ino) &&
           header_.folderMtime == nanoseconds(st.st_mtim) &&
           header_.folderCtime == nanoseconds(st.st_ctim);
  }

  // The encoded item of a record, when it is as written.
  std::optional<std::string> item(const Record& r) const {
    std::string text(r.itemBytes, '\0');
    if (!readAt(fd_, text.data(), text.size(), itemsAt_ + static_cast<off_t>(r.itemOffset)) ||
        sumOf(text) != r.itemSum)
      return std::nullopt;
    return text;
  }

  // All the items, for writing them again.
  std::optional<std::string> items() const {
    std::string all(static_cast<size_t>(header_.itemsBytes), '\0');
    if (!readAt(fd_, all.data(), all.size(), itemsAt_)) return std::nullopt;
    return all;
  }

 private:
  bool loaded() const { return records_ != nullptr; }
  bool fail() {
    records_ = nullptr;
    table_.clear();
    return false;
  }

  int fd_ = -1;
  Header header_{};
  std::string table_;
  const char* records_ = nullptr;
  std::string_view names_;
  off_t itemsAt_ = 0;
};

// One file of the folder as this query found it: from the index, or parsed just now.
struct Found {
  std::string_view name;  // in the index's names or in the folder's listing
  Record record{};
  // Whether record's item is in the old index's items; else it is in the items encoded by
  // this query (see Fresh), at the record's offset there.
  bool fromIndex = false;
};

// The items this query encoded, one after the other in the walk's order: one buffer rather
// than one string each, and written to the new index as it is.
using Fresh = std::string;

// A file of the folder as one read found it.
struct ReadFile {
  bool regular = false;  // false: gone, or not a regular file (any more)
  FileStamp stamp;       // of the file that was read
  std::optional<Item> item;
};

// Room kept from file to file by a thread that reads many: the file's text and what libical
// is given of it.
struct ReadBuffers {
  std::string text, forParser;
};

// Reads the file `name` of the folder open as `dir` and parses it. The stamp is taken from the
// open file, so it describes what was read: a change after it is seen by the next query.
// Four system calls, where a stat by name and a read by path took six.
ReadFile readFileAt(int dir, std::string_view name, ReadBuffers& buffers) {
  ReadFile out;
  char path[NAME_MAX + 1];
  if (name.size() > NAME_MAX) return out;
  std::memcpy(path, name.data(), name.size());
  path[name.size()] = '\0';
  // Non-blocking, so that a FIFO with no writer is passed over at once.
  int fd = openat(dir, path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return out;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return out;
  }
  out.regular = true;
  out.stamp = {st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim),
               static_cast<std::int64_t>(st.st_ino)};
  std::string& text = buffers.text;
  bool whole =
      readWholeFileInto(fd, static_cast<size_t>(std::max<off_t>(st.st_size, 0)), kItemFileLimit, text)
          .ok();
  close(fd);
  if (whole)
    if (auto parsed = parseItem(text, buffers.forParser)) out.item = std::move(*parsed);
  // A large file's room is not kept.
  if (text.capacity() > (size_t{1} << 20)) std::string().swap(text);
  return out;
}

// The index's entry of a file with that stamp and what reading it gave.
Found parsedFile(std::string_view name, const FileStamp& stamp, std::optional<Item> parsed,
                 std::optional<Item>& item, Fresh& fresh) {
  Found found;
  found.name = name;
  Record& r = found.record;
  r.size = stamp.size;
  r.mtime = stamp.mtime;
  r.ctime = stamp.ctime;
  r.inode = stamp.inode;
  item.reset();
  if (!parsed) return found;
  r.parses = 1;
  ItemSpan span = spanOf(*parsed);
  r.first = span.first - kZoneSlack;
  r.last = span.unbounded ? std::numeric_limits<Instant>::max() : span.last + kZoneSlack;
  std::string encoded = encodeItem(*parsed);
  r.itemOffset = fresh.size();
  r.itemBytes = static_cast<std::uint32_t>(encoded.size());
  r.itemSum = sumOf(encoded);
  fresh += encoded;
  item = std::move(*parsed);
  return found;
}

// Writes the index of `folder`: the table, then the items, taken from the old index and from
// `fresh` as runs of neighbours rather than copied into one text first, which would hold
// every item twice at the end of a first query.
void saveIndex(const std::string& path, const std::string& folder, const struct stat& folderStat,
               std::vector<Found>& found, const Index& old, const Fresh& fresh) {
  std::optional<std::string> oldItems;
  for (const Found& f : found)
    if (f.fromIndex && f.record.itemBytes > 0) {
      oldItems = old.items();
      if (!oldItems) return;  // the old index went bad under us: the next query parses again
      break;
    }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  long long racyFrom = (static_cast<long long>(now.tv_sec) - kRacySeconds) * 1000000000LL;

  Header h{};
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.recordBytes = sizeof(Record);
  h.folderBytes = static_cast<std::uint32_t>(folder.size());
  bool folderRacy =
      nanoseconds(folderStat.st_mtim) >= racyFrom || nanoseconds(folderStat.st_ctim) >= racyFrom;
  h.folderInode = static_cast<std::int64_t>(folderStat.st_ino);
  h.folderMtime = nanoseconds(folderStat.st_mtim);
  h.folderCtime = folderRacy ? -1 : nanoseconds(folderStat.st_ctim);
  h.count = found.size();
  std::string names, records;
  std::vector<std::string_view> items;
  std::uint64_t itemsBytes = 0;
  records.reserve(found.size() * sizeof(Record));
  for (Found& f : found) {
    Record r = f.record;
    r.nameOffset = static_cast<std::uint32_t>(names.size());
    r.nameBytes = static_cast<std::uint32_t>(f.name.size());
    names += f.name;
    std::string_view item;
    if (f.record.itemBytes > 0)
      item = std::string_view(f.fromIndex ? *oldItems : fresh)
                 .substr(static_cast<size_t>(f.record.itemOffset), f.record.itemBytes);
    r.itemOffset = itemsBytes;
    itemsBytes += item.size();
    if (!item.empty()) {
      if (!items.empty() && items.back().data() + items.back().size() == item.data())
        items.back() = std::string_view(items.back().data(), items.back().size() + item.size());
      else items.push_back(item);
    }
    if (r.ctime >= racyFrom) r.ctime = -1;  // -1 never matches: parsed again
    records.append(reinterpret_cast<const char*>(&r), sizeof r);
  }
  h.namesBytes = names.size();
  h.itemsBytes = itemsBytes;
  std::string table;
  table.reserve(sizeof h + folder.size() + records.size() + names.size());
  table.append(reinterpret_cast<const char*>(&h), sizeof h);
  table += folder;
  table += records;
  table += names;
  h.tableSum = sumOf(table);
  std::memcpy(table.data() + offsetof(Header, tableSum), &h.tableSum, sizeof h.tableSum);
  if (table.size() + itemsBytes > kIndexFileLimit) return;
  items.insert(items.begin(), table);
  // A cache: when it can't be written, the next query parses again. Not synced to the disk:
  // after a crash a torn index fails its sums and is rebuilt.
  if (makeDirectories(path.substr(0, path.rfind('/')), 0700))
    (void)replaceFile(path, items, Replace::always, Sync::no);
}

// The stat of each file of a listing that the index has an entry of, taken by two threads at
// once on a large folder: one stat is most of a warm query's cost there, and the calls wait on
// the kernel, not on each other. The walk takes the files from the front and stats each one
// itself unless the second thread, which takes them from the back, got there first; then it
// uses that thread's stat. Files marked `read` are read (and so looked at) by ReadAhead.
class FileStats {
 public:
  // Below this many files a second thread costs more than it saves.
  static constexpr size_t kShared = 2048;

  FileStats(int dir, const std::vector<bool>& read, std::function<std::string_view(size_t)> name)
      : dir_(dir), name_(std::move(name)) {
    size_t count = read.size();
    if (static_cast<size_t>(std::count(read.begin(), read.end(), false)) < kShared) return;
    claims_ = std::make_unique<std::atomic<unsigned char>[]>(count);
    for (size_t i = 0; i < count; ++i)
      claims_[i].store(read[i] ? kSkip : kFree, std::memory_order_relaxed);
    stats_.resize(count);
    auto fromTheBack = [this, count] {
      for (size_t j = count; j-- > 0;) {
        unsigned char free = kFree;
        if (!claims_[j].compare_exchange_strong(free, kBack, std::memory_order_relaxed)) {
          if (free == kSkip) continue;
          return;  // the walk got here first
        }
        stats_[j].ok = statOf(name_(j), stats_[j].stamp);
        claims_[j].store(kDone, std::memory_order_release);
      }
    };
    try {
      back_ = std::thread(fromTheBack);
    } catch (const std::system_error&) {
      claims_.reset();  // no thread to be had: every stat is taken by the walk
    }
  }
  ~FileStats() {
    if (back_.joinable()) back_.join();
  }
  FileStats(const FileStats&) = delete;
  FileStats& operator=(const FileStats&) = delete;

  // The stat of file i, in rising order of i; false when it is not a regular file any more.
  bool get(size_t i, FileStamp& stamp) {
    if (!claims_) return statOf(name_(i), stamp);
    unsigned char free = kFree;
    if (claims_[i].compare_exchange_strong(free, kFront, std::memory_order_relaxed))
      return statOf(name_(i), stamp);
    while (claims_[i].load(std::memory_order_acquire) != kDone) std::this_thread::yield();
    stamp = stats_[i].stamp;
    return stats_[i].ok;
  }

 private:
  enum : unsigned char { kFree, kFront, kBack, kDone, kSkip };
  struct Taken {
    FileStamp stamp;
    bool ok;
  };

  bool statOf(std::string_view name, FileStamp& stamp) const { return statAt(dir_, name, stamp); }

  int dir_;
  std::function<std::string_view(size_t)> name_;
  std::unique_ptr<std::atomic<unsigned char>[]> claims_;
  std::vector<Taken> stats_;
  std::thread back_;
};

// Reads and parses, on a second thread as well as the walk, the files that the index has no
// entry for: libical's parser is most of a query that builds the index. Both threads take the
// next file no one has taken; the second one stays at most kAhead files ahead of the walk,
// which bounds the items held.
class ReadAhead {
 public:
  // Below this many new files a second thread costs more than it saves.
  static constexpr size_t kFrom = 64;
  static constexpr size_t kAhead = 256;

  // `wanted`: the places, rising, of the files to read; `buffers`: the walk's own.
  ReadAhead(int dir, std::vector<size_t> wanted, std::function<std::string_view(size_t)> name,
            ReadBuffers& buffers)
      : dir_(dir), wanted_(std::move(wanted)), name_(std::move(name)), walkBuffers_(buffers) {
    if (wanted_.size() < kFrom) return;
    // libical makes its list of the zone database's zones the first time a zone is asked for
    // (UTC included: icaltime_is_utc asks for it), with no lock around the list's filling: a
    // thread that looks a zone up meanwhile reads half-made entries. The list is made here,
    // before a second thread parses while the walk looks zones up.
    (void)icaltimezone_get_builtin_timezones();
    slots_ = std::make_unique<Slot[]>(wanted_.size());
    try {
      ahead_ = std::thread([this] {
        ReadBuffers buffers;
        for (;;) {
          size_t k = next_.load(std::memory_order_relaxed);
          if (k >= wanted_.size() || stopped_.load(std::memory_order_relaxed)) return;
          size_t used = used_.load(std::memory_order_acquire);
          if (k >= used + kAhead) {
            used_.wait(used, std::memory_order_acquire);
            continue;
          }
          if (next_.compare_exchange_weak(k, k + 1, std::memory_order_relaxed)) fill(k, buffers);
        }
      });
    } catch (const std::system_error&) {
      slots_.reset();  // no thread to be had: the walk reads every file itself
    }
  }
  ~ReadAhead() {
    stopped_.store(true, std::memory_order_relaxed);
    used_.fetch_add(kAhead, std::memory_order_release);  // wakes the second thread to see it
    used_.notify_all();
    if (ahead_.joinable()) ahead_.join();
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The wanted file at place i, read; places are asked for in rising order.
  ReadFile take(size_t i) {
    while (taken_ < wanted_.size() && wanted_[taken_] < i) ++taken_;
    if (!slots_) return readFileAt(dir_, name_(i), walkBuffers_);
    size_t k = taken_++;
    // Until its slot is filled, read the next files no one has taken rather than wait.
    while (slots_[k].state.load(std::memory_order_acquire) != kFilled) {
      size_t j = next_.load(std::memory_order_relaxed);
      if (j < wanted_.size()) {
        if (next_.compare_exchange_weak(j, j + 1, std::memory_order_relaxed)) fill(j, walkBuffers_);
        continue;
      }
      slots_[k].state.wait(kTaken, std::memory_order_acquire);
    }
    used_.store(k + 1, std::memory_order_release);
    used_.notify_one();
    return std::move(slots_[k].file);
  }

 private:
  enum : unsigned char { kTaken, kFilled };
  struct Slot {
    std::atomic<unsigned char> state{kTaken};
    ReadFile file;
  };

  void fill(size_t k, ReadBuffers& buffers) {
    Slot& slot = slots_[k];
    slot.file = readFileAt(dir_, name_(wanted_[k]), buffers);
    slot.state.store(kFilled, std::memory_order_release);
    slot.state.notify_one();
  }

  int dir_;
  std::vector<size_t> wanted_;
  std::function<std::string_view(size_t)> name_;
  ReadBuffers& walkBuffers_;
  std::unique_ptr<Slot[]> slots_;
  std::atomic<size_t> next_{0}, used_{0};
  std::atomic<bool> stopped_{false};
  size_t taken_ = 0;  // the walk's place in `wanted_`
  std::thread ahead_;
};

}  // namespace

void forEachItem(const std::string& folder, Window& window,
                 const std::function<void(const std::string&, const Item&)>& f) {
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  struct stat folderStat;
  if (fstat(dir, &folderStat) != 0) {
    close(dir);
    return;
  }
  std::string indexFile = indexPath(folder);
  Index index;
  if (!indexFile.empty()) (void)index.load(indexFile, folder);

  // The folder's event files: the index's names while the folder has not changed since it
  // was written (an edit in place changes a file, not its folder), else a new listing.
  std::vector<std::string> listed;
  bool relisted = !index.folderUnchanged(folderStat);
  if (relisted) listed = itemFiles(folder);
  size_t files = relisted ? listed.size() : index.size();
  auto nameOf = [&](size_t i) { return relisted ? std::string_view(listed[i]) : index.name(i); };

  // What the index will hold when it must be written again; kept only from the first change
  // on (until then every file is the index's entry of the same place).
  std::vector<Found> found;
  bool changed = relisted;
  auto change = [&](size_t i) {
    if (changed) return;
    changed = true;
    found.reserve(files);
    for (size_t j = 0; j < i; ++j) found.push_back({index.name(j), index.record(j), true});
  };
  // The files without an entry of their name: all of them when the index is built.
  std::vector<size_t> unknown;
  std::vector<bool> unnamed(files, false);
  if (relisted) {
    for (size_t i = 0, k = 0; i < files; ++i) {
      while (k < index.size() && index.name(k) < nameOf(i)) ++k;
      if (k == index.size() || index.name(k) != nameOf(i)) {
        unknown.push_back(i);
        unnamed[i] = true;
      }
    }
  }
  std::optional<Item> item;
  std::string path;
  Fresh fresh;
  {
    // Every file is looked at on every query, so that one edited in place by another
    // program is read again at once, wherever its events are: a file the index has an entry
    // of by its stat, any other by reading it.
    FileStats stats(dir, unnamed, nameOf);
    ReadBuffers buffers;
    ReadAhead ahead(dir, std::move(unknown), nameOf, buffers);
    size_t k = 0;  // both lists are in name order: walk them side by side
    for (size_t i = 0; i < files; ++i) {
      std::string_view name = nameOf(i);
      path.assign(folder).append("/").append(name);
      item.reset();
      Found file;
      std::optional<ReadFile> read;
      if (unnamed[i]) {
        read = ahead.take(i);
      } else {
        while (k < index.size() && index.name(k) < name) ++k;
        FileStamp st;
        if (!stats.get(i, st)) {
          change(i);
          continue;
        }
        if (sameFile(index.record(k), st)) file = {name, index.record(k++), true};
        else read = readFileAt(dir, name, buffers);
      }
      if (read) {
        change(i);
        if (!read->regular) continue;
        file = parsedFile(name, read->stamp, std::move(read->item), item, fresh);
      }
      if (file.record.parses && file.record.last >= window.from && file.record.first <= window.to) {
        if (!item) {
          if (auto text = index.item(file.record))
            if (auto decoded = decodeItem(*text)) item = std::move(*decoded);
        }
        if (!item) {
          // An entry that does not decode is never believed: the file is read again.
          change(i);
          ReadFile again = readFileAt(dir, name, buffers);
          if (!again.regular) continue;
          file = parsedFile(name, again.stamp, std::move(again.item), item, fresh);
        }
        if (item) f(path, *item);
      }
      if (changed) found.push_back(std::move(file));
    }
  }
  close(dir);
  if (!indexFile.empty() && changed) saveIndex(indexFile, folder, folderStat, found, index, fresh);
}

}  // namespace zuvo::platform
