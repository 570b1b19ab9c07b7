// The default-application lookup over GIO and the shared MIME database, built as the module
// lib/zuvo/default_app_gio.so.
#include <gio/gio.h>

#include "platform/core/module_loader.h"
#include "platform/documents/default_app.h"
#include "platform/glib/gio_calls.h"

namespace {

// The application for the type that a file of this name would have.
GAppInfo* defaultForName(GFile* file) {
  gchar* name = g_file_get_basename(file);
  gchar* type = g_content_type_guess(name, nullptr, 0, nullptr);
  GAppInfo* app = g_app_info_get_default_for_type(type, FALSE);
  g_free(type);
  g_free(name);
  return app;
}

}  // namespace

static bool applicationName(const char* path, std::string* name) {
  // GLib warns on standard error about malformed desktop files and the like; the caller gets
  // its answer from the result, and nothing of ours may reach standard error.
  zuvo::platform::gio::muteLogging();
  // The local file system directly: the default one would first load GIO's extension
  // modules (on a desktop, the one that talks to the virtual file system daemon), which a
  // path on disk never needs.
  GFile* file = g_vfs_get_file_for_path(g_vfs_get_local(), path);
  // For a file that is there, the type comes from its name and its contents (a file named
  // .pdf that holds text opens as text); one that is not yet there can only be judged by
  // its name.
  GAppInfo* app = g_file_query_exists(file, nullptr)
                      ? g_file_query_default_handler(file, nullptr, nullptr)
                      : defaultForName(file);
  g_object_unref(file);
  if (!app) return false;
  const char* shown = g_app_info_get_name(app);
  *name = shown ? shown : "";
  g_object_unref(app);
  return true;
}

ZUVO_MODULE_ENTRY(zuvo::platform::kDefaultAppModule, zuvoDefaultAppModule) {
  static const zuvo::platform::DefaultAppModule module{applicationName};
  return &module;
}
