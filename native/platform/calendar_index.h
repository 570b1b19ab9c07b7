// The parsed events of a calendar folder, for queries.
#pragma once

#include <functional>
#include <string>

#include "platform/calendar_item.h"
#include "platform/calendar_store.h"

namespace zuvo::platform {

// Calls f(path, item) for each event file of `folder` that parses and may have occurrences
// in [from, to], in file-name order. Files that do not parse are passed over.
void forEachItem(const std::string& folder, Instant from, Instant to,
                 const std::function<void(const std::string& path, const Item& item)>& f);

}  // namespace zuvo::platform
