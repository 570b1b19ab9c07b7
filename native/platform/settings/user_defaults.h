// The user's defaults: settings that belong to the user's desktop rather than to a program.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/module_loader.h"

namespace zuvo::platform {

// The text of the user default `key`, or nothing when it is not set. The one key known is
// "AppleInterfaceStyle": "Dark" while the desktop prefers a dark appearance, otherwise unset.
// Asks the desktop through lib/zuvo/user_defaults.so, which only this call loads.
std::optional<std::string> userDefaultString(std::string_view key);

// What the module exports, as the table its entry function returns.
struct UserDefaultsModule {
  // The text of the user default `key`, or null when it is not set. Valid for the process.
  const char* (*value)(const char* key);
};

inline constexpr ModuleName<UserDefaultsModule> kUserDefaultsModule{"user_defaults.so",
                                                                    "zuvoUserDefaultsModule"};

}  // namespace zuvo::platform
