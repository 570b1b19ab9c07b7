/*
 * Finds the calendars under a root folder and the event files inside each one, reading only small
 * side files: "displayname" for a title, ".readonly" as a marker, and ".default" beside the
 * folders. Every list it returns is sorted by name, because readdir gives no order.
 */
#include "platform/calendar/files/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/core/files.h"
#include "platform/core/xdg_dirs.h"

namespace zuvo::platform {
namespace {

// Keeps the text up to the first CR or LF, then drops trailing spaces and tabs: "Work \t\r\nmore"
// gives "Work".
std::string firstLine(std::string text) {
  size_t nl = text.find_first_of("\r\n");
  if (nl != std::string::npos) text.resize(nl);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

bool isFolder(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a folder counts as a folder.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string calendarRoot() {
  std::string data = xdgHome("XDG_DATA_HOME", ".local/share");
  // An empty root makes calendarFolders and defaultFolderName return nothing.
  return data.empty() ? "" : data + "/zuvo/calendars";
}

bool isReadOnlyCalendar(const std::string& folder) {
  return access((folder + "/.readonly").c_str(), F_OK) == 0;
}

std::vector<CalendarFolder> calendarFolders(const std::string& root) {
  std::vector<CalendarFolder> folders;
  if (root.empty()) return folders;
  DIR* dir = opendir(root.c_str());
  if (!dir) return folders;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;  // dot folders are not calendars
    std::string path = root + "/" + name;
    if (!isFolder(path)) continue;
    CalendarFolder f;
    f.path = path;
    f.calendar.id = name;
    auto title = readWholeFile(path + "/displayname", kNameFileLimit);  // no title file: the name
    // A missing file, or one whose first line is blank, falls back to the folder's name on the
    // next line.
    f.calendar.title = title ? firstLine(*title) : "";
    if (f.calendar.title.empty()) f.calendar.title = name;
    f.calendar.allowsContentModifications = !isReadOnlyCalendar(path);
    folders.push_back(std::move(f));
  }
  closedir(dir);
  std::sort(folders.begin(), folders.end(), [](const CalendarFolder& a, const CalendarFolder& b) {
    return a.calendar.id < b.calendar.id;
  });
  return folders;
}

std::optional<std::string> defaultFolderName(const std::string& root) {
  if (root.empty()) return std::nullopt;
  auto text = readWholeFile(root + "/.default", kNameFileLimit);
  if (!text) return std::nullopt;
  std::string name = firstLine(*text);
  while (!name.empty() && name.front() == ' ') name.erase(0, 1);
  if (name.empty()) return std::nullopt;
  return name;
}

std::vector<std::string> itemFiles(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    // The length check rules out a file named just ".ics", and dot files are skipped as in
    // calendarFolders.
    if (name.size() > 4 && name[0] != '.' && name.compare(name.size() - 4, 4, ".ics") == 0)
      names.push_back(std::move(name));
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace zuvo::platform
