/*
 * Turns an Item into the index's text form and back. Each event becomes one line of twelve
 * tab-separated fields, and each zone becomes a line of "Z" and its text. Free text is escaped so
 * that backslash, tab, line feed and carriage return never appear raw, which keeps splitting on
 * tabs and line feeds sound. List and part separators are bytes that escaping never emits.
 * Decoding returns an Error as soon as any field fails to parse, and also when the text holds no
 * event.
 */
#include "platform/calendar/files/item_text.h"

#include <charconv>
#include <string>
#include <system_error>

#include "platform/core/text.h"

namespace zuvo::platform {
namespace {

// Runs without a byte to escape are copied whole: a zone's text is most of an item.
void escapeInto(std::string& out, std::string_view s) {
  // `from` marks the start of the run not yet copied: for "a\tb", "a" is copied, then the two
  // bytes "\\t", and then "b" by the final append.
  size_t from = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    const char* escaped = c == '\\'   ? "\\\\"
                          : c == '\t' ? "\\t"
                          : c == '\n' ? "\\n"
                          : c == '\r' ? "\\r"
                                      : nullptr;
    if (!escaped) continue;
    out.append(s.data() + from, i - from);
    out.append(escaped, 2);
    from = i + 1;
  }
  out.append(s.data() + from, s.size() - from);
}

std::string unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0;;) {
    size_t slash = s.find('\\', i);
    // A backslash at the very end has nothing to escape, so it is copied as it stands along with
    // the rest.
    if (slash == std::string_view::npos || slash + 1 == s.size()) {
      out.append(s.substr(i));
      return out;
    }
    out.append(s.substr(i, slash - i));
    char n = s[slash + 1];
    // Any other escaped byte stands for itself, so "\\\\" gives one backslash.
    out += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    i = slash + 2;
  }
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
  // When no backslash follows the first fifteen bytes, the text is read in place, with no copy.
  if (s.size() <= kFields || s.find('\\', kFields) == std::string_view::npos) return timeFromText(s);
  std::string plain(s.substr(0, kFields));
  plain += unescape(s.substr(kFields));
  return timeFromText(plain);
}

Error damagedEntry() { return Error{"the index entry is damaged"}; }

// A text that may be absent: "-" for none, "=" and the text for one.
Result<std::optional<std::string>> optionalTextFrom(std::string_view s) {
  // "=" alone decodes to an empty text, which is not the same as "-", meaning none.
  if (s == "-") return std::optional<std::string>();
  if (s.empty() || s[0] != '=') return damagedEntry();
  return std::optional<std::string>(unescape(s.substr(1)));
}

// A whole decimal number and nothing else.
Result<long long> numberFrom(std::string_view s) {
  long long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Trailing bytes ("12x" stops at the x), an empty text, a leading '+' or a value outside long
  // long all count as damage.
  if (ec != std::errc() || end != s.data() + s.size() || s.empty() || s[0] == '+')
    return Error{"a number in the index is damaged"};
  return v;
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
// And the parts of a list's entry by another.
constexpr char kPartSep = '\x1f';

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
    // Written as a plain decimal so that numberFrom reads it back.
    out += e.duration ? std::to_string(*e.duration) : "-";
    out += '\t';
    for (size_t i = 0; i < e.rrules.size(); ++i) {
      // The separator goes only between entries, so an empty list leaves its field empty.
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
    // Periods: the start, kPartSep, then the end or "=" and the duration.
    out += '\t';
    for (size_t i = 0; i < e.periods.size(); ++i) {
      if (i) out += kListSep;
      const Period& p = e.periods[i];
      timeInto(out, p.start);
      out += kPartSep;
      if (p.end) timeInto(out, *p.end);
      else out += "=" + std::to_string(p.duration.value_or(0));
    }
    // The last of the twelve fields, and the one that decodeItem checks to tell that a line is
    // whole.
    out += e.thisAndFuture ? "\tR" : "\t-";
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
    // A zone line has two fields and an event line has twelve, so the two kinds cannot be
    // confused.
    if (f.size() == 2 && f[0] == "Z") {
      item.zones.push_back(unescape(f[1]));
      continue;
    }
    // The fields in order: uid, recurrence id, summary, location, start, end, duration, rules,
    // RDATEs, EXDATEs, periods, and the R flag.
    if (f.size() != 12 || (f[11] != "R" && f[11] != "-")) return damagedEntry();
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
    // An empty field is an empty list and is not split. Once split, an empty rule between two
    // separators is damage.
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
    if (!f[10].empty())
      for (auto entry : splitOn(f[10], kListSep)) {
        auto parts = splitOn(entry, kPartSep);
        // The first byte of the second part chooses between a duration ("=" followed by the
        // number) and an end time.
        if (parts.size() != 2 || parts[1].empty()) return damagedEntry();
        Period p;
        auto start = timeFrom(parts[0]);
        if (!start) return damagedEntry();
        p.start = *start;
        if (parts[1][0] == '=') {
          auto duration = numberFrom(parts[1].substr(1));
          if (!duration) return damagedEntry();
          p.duration = *duration;
        } else {
          auto end = timeFrom(parts[1]);
          if (!end) return damagedEntry();
          p.end = *end;
        }
        e.periods.push_back(std::move(p));
      }
    e.thisAndFuture = f[11] == "R";
    item.events.push_back(std::move(e));
  }
  // A text made only of zone lines or blank lines is rejected.
  if (item.events.empty()) return Error{"the index entry holds no event"};
  return item;
}

}  // namespace zuvo::platform
