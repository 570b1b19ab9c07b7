// Functions of the framework objects, found by the object's absolute path and the function's
// name every time they are used.
#pragma once

#include <string>

namespace zuvo::system {

// The framework objects in lib/zuvo/ beside the executable's bin/ folder; set at start-up.
extern std::string ioBluetooth;      // Bluetooth controller power
extern std::string skyLight;         // appearance theme
extern std::string displayServices;  // display brightness

// Opens the object at `path` (dlopen, lazy binding, through the modules' loader) and looks
// `name` up in it; null when the file is missing, does not load, or does not export the name.
// Nothing is cached and nothing closed: every use looks the function up again.
void* symbolAddress(const std::string& path, const char* name);

template <class Function>
Function* symbol(const std::string& path, const char* name) {
  return reinterpret_cast<Function*>(symbolAddress(path, name));
}

}  // namespace zuvo::system
