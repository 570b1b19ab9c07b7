// opens-with <file>: the application the desktop would open a file with.
#pragma once

#include <string>

namespace zuvo::system {

// Writes {"app"}: the application's name, or "" when there is none. Never fails.
void opensWith(const std::string& path);

// The name with every ".app" taken out in one pass from the left, case-sensitively.
std::string withoutAppExtension(const std::string& name);

}  // namespace zuvo::system
