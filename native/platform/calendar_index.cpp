/*
 * Walks a calendar folder's event files, reading each whole and handing those that parse, with
 * their paths, to the caller.
 */
#include "platform/calendar_index.h"

#include "platform/calendar_folders.h"

namespace zuvo::platform {

void forEachItem(const std::string& folder, Instant, Instant,
                 const std::function<void(const std::string&, const Item&)>& f) {
  for (const std::string& name : itemFiles(folder)) {
    std::string path = folder + "/" + name;
    auto text = readWholeFile(path);
    if (!text) continue;
    if (auto item = parseItem(*text)) f(path, *item);
  }
}

}  // namespace zuvo::platform
