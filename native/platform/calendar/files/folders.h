// The calendars on disk: $XDG_DATA_HOME/zuvo/calendars/<folder>/, one folder per calendar
// holding one .ics file per event, as khal and vdirsyncer lay them out. A "displayname" file
// holds the title, an empty ".readonly" file marks a calendar read-only, and a ".default"
// file beside the folders names the default calendar's folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/calendar/store.h"

namespace zuvo::platform {

struct CalendarFolder {
  std::string path;
  Calendar calendar;  // id = the folder's name
};

// "" when no data folder is known.
std::string calendarRoot();

// Every calendar, ordered by folder name.
std::vector<CalendarFolder> calendarFolders(const std::string& root);

// The folder name that ".default" holds, when it is there.
std::optional<std::string> defaultFolderName(const std::string& root);

// The names of the event files in a folder, ordered by name.
std::vector<std::string> itemFiles(const std::string& folder);

// Bounds on what is read of the store's files. "displayname" and ".default" hold one short
// line; an event file one event or one series; the index one entry per event file.
constexpr size_t kNameFileLimit = 64 * 1024;
constexpr size_t kItemFileLimit = 64 * 1024 * 1024;
constexpr size_t kIndexFileLimit = 512 * 1024 * 1024;

}  // namespace zuvo::platform
