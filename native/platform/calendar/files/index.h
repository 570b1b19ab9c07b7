// The parsed events of a calendar folder, for queries. Parsing every file on every query is
// too slow for a large calendar, so what each file holds is kept in an index file under
// $XDG_CACHE_HOME/zuvo/calendars/, one per folder, together with each file's size, times and
// inode and the span of its occurrences. Every file is looked at (one stat) on every query; a
// file whose entry does not match is parsed again and the index rewritten. The .ics files
// stay the truth: deleting the index loses nothing.
#pragma once

#include <functional>
#include <string>

#include "platform/calendar/files/item.h"
#include "platform/calendar/files/item_text.h"
#include "platform/calendar/store.h"
#include "platform/core/result.h"

namespace zuvo::platform {

// The part of a query's window that can still matter. `f` below may bring `to` forward as it
// goes (once it holds enough earlier occurrences); it is read again before each file.
struct Window {
  Instant from = 0, to = 0;
};

// Calls f(path, item) for each event file of `folder` that parses and may have occurrences
// in [window.from, window.to], in file-name order. Files that do not parse are passed over.
void forEachItem(const std::string& folder, Window& window,
                 const std::function<void(const std::string& path, const Item& item)>& f);

}  // namespace zuvo::platform
