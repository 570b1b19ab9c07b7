// lib/zuvo/user_defaults.so: the user defaults, answered by the desktop. The appearance comes
// from the XDG desktop portal, which every desktop's portal backend answers; without a portal
// answer it comes from the desktop's own setting: on KDE Plasma its colour scheme, elsewhere
// GNOME's GSettings key, which GNOME and GTK desktops keep.
#include <cstring>
#include <optional>

#include "platform/core/module_loader.h"
#include "platform/glib/gio_calls.h"
#include "platform/settings/plasma_colors.h"
#include "platform/settings/user_defaults.h"

namespace gio = zuvo::platform::gio;

namespace {

// The value inside however many variants wrap it: Read, the portal's older method, answers
// the value wrapped twice.
GVariant* unwrap(GVariant* value) {
  while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  return value;
}

zuvo::platform::Result<GVariant*> portalRead(const char* method) {
  return gio::call(G_BUS_TYPE_SESSION, "org.freedesktop.portal.Desktop",
                   "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", method,
                   g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"),
                   G_VARIANT_TYPE("(v)"));
}

// The portal's color-scheme (0 no preference, 1 prefer dark, 2 prefer light), or nothing when
// no portal answers for it.
std::optional<guint32> portalColorScheme() {
  auto reply = portalRead("ReadOne");
  // Portals older than ReadOne answer only Read.
  if (!reply && reply.error().words == "org.freedesktop.DBus.Error.UnknownMethod")
    reply = portalRead("Read");
  if (!reply) return std::nullopt;
  GVariant* value = unwrap(g_variant_get_child_value(*reply, 0));
  g_variant_unref(*reply);
  std::optional<guint32> scheme;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) scheme = g_variant_get_uint32(value);
  g_variant_unref(value);
  return scheme;
}

bool gsettingsPrefersDark() {
  GSettings* settings = gio::settingsWithKey("org.gnome.desktop.interface", "color-scheme");
  if (!settings) return false;
  gchar* scheme = g_settings_get_string(settings, "color-scheme");
  bool dark = std::strcmp(scheme, "prefer-dark") == 0;
  g_free(scheme);
  g_object_unref(settings);
  return dark;
}

}  // namespace

// The text of the user default `key`, or null when it is not set. Valid for the process.
static const char* userDefault(const char* key) {
  gio::muteLogging();
  if (std::strcmp(key, "AppleInterfaceStyle") != 0) return nullptr;
  auto scheme = portalColorScheme();
  bool dark = scheme                            ? *scheme == 1
              : zuvo::platform::plasmaSession() ? zuvo::platform::plasmaSchemeIsDark()
                                                : gsettingsPrefersDark();
  return dark ? "Dark" : nullptr;
}

ZUVO_MODULE_ENTRY(zuvo::platform::kUserDefaultsModule, zuvoUserDefaultsModule) {
  static const zuvo::platform::UserDefaultsModule module{userDefault};
  return &module;
}
