// Loading the shared objects that the programs open at run time, by one loader:
//
// - our own modules, lib/zuvo/<file>.so, each exporting one C function (ZUVO_MODULE_ENTRY)
//   that returns its table: a struct of plain function pointers, declared in the header of the
//   folder that uses it beside the module's ModuleName. moduleTable() finds it; a missing module
//   is a null table.
// - the framework objects, opened by absolute path and looked up by name at every use, with
//   nothing cached (system/settings/framework_loader.h), through openObject() and symbolIn().
//
// The modules are found in the folder ZUVO_MODULE_PATH (fixed at configure time, "../lib/zuvo"
// unless a packager chose other folders) relative to the executable's own folder, in the build
// tree as in an installed tree. Nothing opened is ever closed.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

// Declares the one exported function of a module, `function`, returning the table of the
// ModuleName constant `module`, whose entry text must be that function's name; the body follows:
//   ZUVO_MODULE_ENTRY(zuvo::platform::kPdfModule, zuvoPdfModule) { ... }
// A misspelt entry would otherwise show only at run time, as a module that seems not installed.
#define ZUVO_MODULE_ENTRY(module, function)                                                             \
  static_assert(std::string_view((module).entry) == #function,                                          \
                #function " is not the entry that " #module " names");                                  \
  extern "C" __attribute__((visibility("default"))) const std::remove_cvref_t<decltype(module)>::Table* \
  function()

namespace zuvo::platform {

// Where a module's table is found: the module's file in the module folder and the name of its
// entry function. One constant per module, beside its table type, for the caller and the tests.
template <class TableType>
struct ModuleName {
  using Table = TableType;
  const char* file;
  const char* entry;
};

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

template <class Table>
const Table* moduleTable(const ModuleName<Table>& module) {
  return moduleTable<Table>(module.file, module.entry);
}

}  // namespace zuvo::platform
