// The calendars on disk: $XDG_DATA_HOME/zuvo/calendars/<folder>/, one folder per calendar
// holding one .ics file per event, as khal and vdirsyncer lay them out. A "displayname" file
// holds the title, an empty ".readonly" file marks a calendar read-only, and a ".default"
// file beside the folders names the default calendar's folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/calendar/store.h"
#include "platform/core/result.h"

namespace zuvo::platform {

struct CalendarFolder {
  std::string path;
  Calendar calendar;  // id = the folder's name
};

// "" when no data folder is known.
std::string calendarRoot();

// Every calendar, ordered by folder name; none when there is no calendar folder yet.
std::vector<CalendarFolder> calendarFolders(const std::string& root);

// Whether the calendar in `folder` is read-only: it is when the folder holds ".readonly".
// A read-only calendar takes no new events and keeps the ones it has.
bool isReadOnlyCalendar(const std::string& folder);

// The folder name that ".default" holds. None when there is no such file or it names
// nothing: then no calendar is the default, which is an answer, not a failure.
std::optional<std::string> defaultFolderName(const std::string& root);

// The names of the event files in a folder, ordered by name; none for a folder that is gone.
std::vector<std::string> itemFiles(const std::string& folder);

// Bounds on what is read of the store's files. "displayname" and ".default" hold one short
// line; an event file one event or one series; the index one entry per event file.
constexpr size_t kNameFileLimit = 64 * 1024;
constexpr size_t kItemFileLimit = 64 * 1024 * 1024;
constexpr size_t kIndexFileLimit = 512 * 1024 * 1024;

}  // namespace zuvo::platform
