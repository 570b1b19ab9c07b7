// Where the running executable's companions live: the modules it opens by path are in the
// folder ZUVO_MODULE_PATH (fixed at configure time, "../lib/zuvo" unless a packager chose other
// folders) relative to the executable's own folder, in the build tree as in an installed tree.
#pragma once

#include <string>

namespace zuvo::platform {

// Absolute path of the folder holding the running executable ("" if it can't be found).
const std::string& executableDir();

// Absolute path of the module folder: ZUVO_MODULE_PATH from the executable's folder.
std::string moduleDir();

// Opens <moduleDir>/<file> and returns the address of its symbol `factory`, or null when the
// module or the symbol is missing. The module stays loaded for the rest of the process.
void* moduleSymbol(const char* file, const char* factory);

}  // namespace zuvo::platform
