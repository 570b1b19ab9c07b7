// What opens-with needs of the desktop: the application that would open a file. The real
// lookup stands on GIO, in the module lib/zuvo/default_app_gio.so, which no other request
// loads. Nothing is launched.
#pragma once

#include <optional>
#include <string>

#include "platform/core/module_loader.h"

namespace zuvo::platform {

// The name the user sees for the default application of the file at `path` (bytes as given,
// relative to the working directory), in the user's language. None when no application is
// registered for it, which is an answer, not a failure. A file that is not there is looked
// up by its name alone.
std::optional<std::string> defaultApplicationName(const std::string& path);

// What the module exports, as the table its entry function returns.
struct DefaultAppModule {
  // True with `name` set, or false when there is no application.
  bool (*applicationName)(const char* path, std::string* name);
};

inline constexpr ModuleName<DefaultAppModule> kDefaultAppModule{"default_app_gio.so",
                                                                "zuvoDefaultAppModule"};

}  // namespace zuvo::platform
