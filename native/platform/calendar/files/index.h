// The parsed events of a calendar folder, for queries. Parsing every file on every query is
// too slow for a large calendar, so what each file holds is kept in an index file under
// $XDG_CACHE_HOME/zuvo/calendars/, one per folder, together with each file's size, change
// time and inode. A file whose entry does not match is parsed again and the index rewritten:
// the .ics files stay the truth, and deleting the index loses nothing.
#pragma once

#include <functional>
#include <string>

#include "platform/calendar/files/item.h"
#include "platform/calendar/store.h"
#include "platform/core/result.h"

namespace zuvo::platform {

// Calls f(path, item) for each event file of `folder` that parses and may have occurrences
// in [from, to], in file-name order. Files that do not parse are passed over.
void forEachItem(const std::string& folder, Instant from, Instant to,
                 const std::function<void(const std::string& path, const Item& item)>& f);

// The text form of an item in the index, and back; an Error for a text that is damaged.
std::string encodeItem(const Item& item);
Result<Item> decodeItem(std::string_view text);

}  // namespace zuvo::platform
