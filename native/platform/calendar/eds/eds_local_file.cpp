#include "platform/calendar/eds/eds_local_file.h"

namespace zuvo::platform {

std::optional<std::string> localCalendarFile(ESourceRegistry* registry, ESource* source) {
  if (!e_source_has_extension(source, E_SOURCE_EXTENSION_CALENDAR)) return std::nullopt;
  auto* backend = E_SOURCE_BACKEND(e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR));
  const char* name = e_source_backend_get_backend_name(backend);
  if (!name || std::string(name) != "local") return std::nullopt;
  if (e_source_has_extension(source, E_SOURCE_EXTENSION_LOCAL_BACKEND)) {
    auto* local = E_SOURCE_LOCAL(e_source_get_extension(source, E_SOURCE_EXTENSION_LOCAL_BACKEND));
    if (GFile* custom = e_source_local_dup_custom_file(local)) {
      gchar* path = g_file_get_path(custom);
      g_object_unref(custom);
      std::optional<std::string> out;
      if (path && *path) out = path;
      g_free(path);
      return out;
    }
  }
  // The backend's own folder under EDS's data folder, named by the calendar's UID; the built-in
  // "Personal" calendar keeps its folder's older name.
  ESource* builtin = e_source_registry_ref_builtin_calendar(registry);
  bool personal = builtin && e_source_equal(source, builtin);
  if (builtin) g_object_unref(builtin);
  gchar* path =
      g_build_filename(e_get_user_data_dir(), "calendar", personal ? "system" : e_source_get_uid(source),
                       "calendar.ics", nullptr);
  std::string out = path;
  g_free(path);
  return out;
}

bool fileHoldsUid(const std::string& path, const std::string& uid) {
  gchar* text = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &text, &length, nullptr)) return false;
  // Unfolded and with bare line ends, so that a UID line reads the same however it was written.
  std::string lines;
  lines.reserve(length + 1);
  lines += '\n';
  for (gsize i = 0; i < length; ++i) {
    if (text[i] == '\r') continue;
    if (text[i] == '\n' && i + 1 < length && (text[i + 1] == ' ' || text[i + 1] == '\t')) {
      ++i;
      continue;
    }
    lines += text[i];
  }
  g_free(text);
  lines += '\n';
  return lines.find("\nUID:" + uid + "\n") != std::string::npos;
}

}  // namespace zuvo::platform
