// Loading the shared objects that the programs open at run time, by one loader:
//
// - our own modules, lib/zuvo/<file>.so, each exporting one C function (ZUVO_MODULE_ENTRY)
//   that returns its table: a struct of plain function pointers, declared in the header of the
//   folder that uses it. moduleTable() finds it; a missing module is a null table.
// - the framework objects, opened by absolute path and looked up by name at every use, with
//   nothing cached (system/settings/framework_loader.h), through openObject() and symbolIn().
//
// The modules are found in the folder ZUVO_MODULE_PATH (fixed at configure time, "../lib/zuvo"
// unless a packager chose other folders) relative to the executable's own folder, in the build
// tree as in an installed tree. Nothing opened is ever closed.
#pragma once

#include <string>

// The one exported function of a module: `ZUVO_MODULE_ENTRY const XxxModule* zuvoXxxModule()`.
#define ZUVO_MODULE_ENTRY extern "C" __attribute__((visibility("default")))

namespace zuvo::platform {

// Absolute path of the folder holding the running executable ("" if it can't be found).
const std::string& executableDir();

// Absolute path of the module folder: ZUVO_MODULE_PATH from the executable's folder.
const std::string& moduleDir();

// How an object's functions are bound: `lazy` on first call (the framework objects), `now`
// when it is opened, with its symbols kept to itself (our modules).
enum class Binding { lazy, now };

// Opens the object at the absolute `path` (again, if it is open already); null when the file is
// missing or does not load.
void* openObject(const std::string& path, Binding binding);

// The address of `name` in an object openObject() returned; null for a null handle or a name
// the object does not export.
void* symbolIn(void* handle, const char* name);

template <class Function>
Function* functionIn(void* handle, const char* name) {
  return reinterpret_cast<Function*>(symbolIn(handle, name));
}

// The table that the module <moduleDir>/<file> returns from its entry function `entry`; null
// when the module is missing, does not load, or lacks the entry.
template <class Table>
const Table* moduleTable(const char* file, const char* entry) {
  using Entry = const Table*();
  auto* get = functionIn<Entry>(openObject(moduleDir() + "/" + file, Binding::now), entry);
  return get ? get() : nullptr;
}

}  // namespace zuvo::platform
