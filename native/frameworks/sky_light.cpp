// lib/zuvo/SkyLight.so: the desktop's light or dark theme. KDE Plasma keeps it in its colour
// scheme, which its own tool switches; other desktops in GSettings as
// org.gnome.desktop.interface color-scheme, which GNOME, GTK and the desktop portal follow.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>

#include <cstdint>
#include <cstring>

#include "frameworks/export.h"
#include "platform/glib/gio_calls.h"
#include "platform/settings/plasma_colors.h"

namespace gio = zuvo::platform::gio;

namespace {

// dconf writes through a service on the session bus, on a connection of its own that waits
// without limit for a bus that never answers. It is used only after the bus has answered
// one of our calls in time; other backends write files and need no bus.
bool backendAnswers() {
  GSettingsBackend* backend = g_settings_backend_get_default();
  bool usesBus = std::strcmp(G_OBJECT_TYPE_NAME(backend), "DConfSettingsBackend") == 0;
  g_object_unref(backend);
  if (!usesBus) return true;
  auto id = gio::call(G_BUS_TYPE_SESSION, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                      "org.freedesktop.DBus", "GetId", nullptr, G_VARIANT_TYPE("(s)"));
  if (!id) return false;
  g_variant_unref(*id);
  return true;
}

}  // namespace

// true asks for the dark theme, false for the light one; 0 once it is switched.
//
// On Plasma, 1 when its tool is not installed, failed or did not finish in time. Elsewhere
// always 0: GSettings is left alone where the schema is not installed or does not know the
// value, or where its backend's bus does not answer; the change is written out before it
// returns.
ZUVO_FRAMEWORK_EXPORT int32_t SLSSetAppearanceThemeLegacy(bool dark) {
  if (zuvo::platform::plasmaSession()) return zuvo::platform::applyPlasmaScheme(dark) ? 0 : 1;
  gio::muteLogging();
  GSettings* settings = gio::settingsWithKey("org.gnome.desktop.interface", "color-scheme");
  if (!settings) return 0;
  const char* scheme = dark ? "prefer-dark" : "default";
  if (gio::allows(settings, "color-scheme", scheme) && backendAnswers()) {
    g_settings_set_string(settings, "color-scheme", scheme);
    g_settings_sync();
  }
  g_object_unref(settings);
  return 0;
}
