// The text form in which the index (index.h) keeps what a file holds: fields separated by
// tabs, events by line feeds, the file's zones as lines of their own.
#pragma once

#include <string>
#include <string_view>

#include "platform/calendar/files/item.h"
#include "platform/core/result.h"

namespace zuvo::platform {

// The text form of an item in the index, and back; an Error for a text that is damaged.
std::string encodeItem(const Item& item);
Result<Item> decodeItem(std::string_view text);

}  // namespace zuvo::platform
