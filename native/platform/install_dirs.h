// Where the running executable's companions live: bin/ and lib/zuvo/ side by side, in the
// build tree as in an installed tree.
#pragma once

#include <string>

namespace zuvo::platform {

// Absolute path of the folder holding the running executable ("" if it can't be found).
const std::string& executableDir();

// Absolute path of lib/zuvo/ beside the executable's bin/ folder.
std::string moduleDir();

// Opens lib/zuvo/<file> and returns the address of its symbol `factory`, or null when the
// module or the symbol is missing. The module stays loaded for the rest of the process.
void* moduleSymbol(const char* file, const char* factory);

}  // namespace zuvo::platform
