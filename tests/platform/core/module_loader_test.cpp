// The one loader of what the programs open at run time: our modules in lib/zuvo/, found by
// their entry's table, and the framework objects, found by path and name at every use.
#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/calendar/store.h"
#include "platform/core/module_loader.h"
#include "platform/documents/default_app.h"
#include "platform/documents/pdf_document.h"
#include "platform/settings/user_defaults.h"
#include "process.h"
#include "system/settings/framework_loader.h"

namespace zuvo {
namespace {

using namespace zuvo::platform;
namespace fs = std::filesystem;

std::string fake(const std::string& name) { return std::string(ZUVO_FAKES_DIR) + "/" + name; }

TEST(ModuleLoader, ModulesAreInTheLibFolderBesideTheExecutables) {
  // The test programs live in test-bin/, beside bin/, so lib/zuvo/ is the build tree's.
  std::string bin = ZUVO_BIN_DIR;
  EXPECT_EQ(moduleDir(), bin.substr(0, bin.rfind('/')) + "/lib/zuvo");
  EXPECT_TRUE(fs::is_regular_file(moduleDir() + "/" + kCalendarModule.file));
}

// The callers' names for each module and its entry against what the module exports: a mismatch
// would make the request answer as if the module were not installed.
TEST(ModuleLoader, EachModuleGivesItsTableThroughItsEntry) {
  auto* pdf = moduleTable(kPdfModule);
  ASSERT_NE(pdf, nullptr);
  EXPECT_NE(pdf->open, nullptr);
  auto* app = moduleTable(kDefaultAppModule);
  ASSERT_NE(app, nullptr);
  EXPECT_NE(app->applicationName, nullptr);
  auto* defaults = moduleTable(kUserDefaultsModule);
  ASSERT_NE(defaults, nullptr);
  EXPECT_NE(defaults->value, nullptr);
  auto* folders = moduleTable(kCalendarModule);
  ASSERT_NE(folders, nullptr);
  EXPECT_NE(folders->open, nullptr);
  EXPECT_NE(folders->requestAccess, nullptr);
  auto* eds = moduleTable(kCalendarEdsModule);
  ASSERT_NE(eds, nullptr);
  EXPECT_NE(eds->open, nullptr);

  // A module is opened once: a second lookup gives the same table.
  EXPECT_EQ(moduleTable(kPdfModule), pdf);
}

TEST(ModuleLoader, MissingModuleOrEntryGivesNoTable) {
  EXPECT_EQ(moduleTable<PdfModule>("no_such_module.so", kPdfModule.entry), nullptr);
  EXPECT_EQ(moduleTable<PdfModule>(kPdfModule.file, "zuvoNoSuchModule"), nullptr);
  EXPECT_EQ(symbolIn(nullptr, kPdfModule.entry), nullptr);
}

TEST(ModuleLoader, ModulesKeepTheirSymbolsToThemselves) {
  ASSERT_NE(moduleTable(kPdfModule), nullptr);
  EXPECT_EQ(dlsym(RTLD_DEFAULT, kPdfModule.entry), nullptr);
}

// The symbols the compiler exports whatever the visibility: the type information and virtual
// tables of the standard library's types (std::bad_variant_access), so that an exception
// thrown in one object is caught as that type in another.
bool isStandardTypeInfo(const std::string& symbol) {
  for (const char* prefix : {"_ZTISt", "_ZTSSt", "_ZTVSt"})
    if (symbol.starts_with(prefix)) return true;
  return false;
}

// A module exports its entry and nothing else, and a framework stand-in its framework's
// functions, not even the functions of the libraries of our own linked into them: another
// object could bind to those instead of its own copies.
TEST(ModuleLoader, AModuleExportsOnlyItsEntry) {
  using Names = std::vector<std::string>;
  const std::pair<std::string, Names> modules[] = {
      {kPdfModule.file, {kPdfModule.entry}},
      {kDefaultAppModule.file, {kDefaultAppModule.entry}},
      {kUserDefaultsModule.file, {kUserDefaultsModule.entry}},
      {kCalendarModule.file, {kCalendarModule.entry}},
      {kCalendarEdsModule.file, {kCalendarEdsModule.entry}},
      {"IOBluetooth.so",
       {"IOBluetoothPreferenceGetControllerPowerState", "IOBluetoothPreferenceSetControllerPowerState"}},
      {"SkyLight.so", {"SLSSetAppearanceThemeLegacy"}},
      {"DisplayServices.so", {"DisplayServicesGetBrightness", "DisplayServicesSetBrightness"}},
      {"DisplayServices-logind.so", {"zuvoLogindSetBrightness"}}};
  for (const auto& [file, entries] : modules) {
    auto nm = test::run(
        {"/usr/bin/nm", "-D", "--defined-only", "--format=just-symbols", moduleDir() + "/" + file});
    ASSERT_EQ(nm.status, 0) << file << ": " << nm.err;
    std::vector<std::string> exported = test::lines(nm.out);
    std::erase_if(exported, isStandardTypeInfo);
    EXPECT_EQ(exported, entries) << file << ":\n" << nm.out;
  }
}

// Modules are bound when opened, so one that can't be bound is refused at once rather than
// ending the process at its first call; framework objects are bound lazily, as their callers
// expect, and give their other functions.
TEST(ModuleLoader, UnresolvedCallRefusesAModuleButNotAFramework) {
  std::string object = fake("unresolved_framework.so");
  EXPECT_EQ(openObject(object, Binding::now), nullptr);
  auto* answer = system::symbol<int()>(object, "fakeAnswer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
}

// Framework functions are looked up afresh at every use: an object that appears at the path
// after a first, failed lookup is found by the next one.
TEST(ModuleLoader, FrameworkLookupIsRepeatedAtEveryUse) {
  test::TempDir dir;
  std::string path = dir / "Late.so";
  EXPECT_EQ(system::symbol<int()>(path, "fakeNothing"), nullptr);
  fs::copy_file(fake("empty_framework.so"), path);
  auto* found = system::symbol<int()>(path, "fakeNothing");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found(), 0);
}

}  // namespace
}  // namespace zuvo
