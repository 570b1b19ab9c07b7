// lib/zuvo/SkyLight.so: the desktop's light or dark theme, kept in GSettings as
// org.gnome.desktop.interface color-scheme, which GNOME, GTK and the desktop portal follow.
#include "frameworks/export.h"
#include "platform/settings_gio.h"

namespace gio = zuvo::platform::gio;

// true asks for the dark theme, false for the light one. Does nothing where the schema is
// not installed or does not know the value; the change is written out before it returns.
ZUVO_FRAMEWORK_EXPORT void SLSSetAppearanceThemeLegacy(bool dark) {
  gio::muteLogging();
  GSettings* settings = gio::settingsWithKey("org.gnome.desktop.interface", "color-scheme");
  if (!settings) return;
  const char* scheme = dark ? "prefer-dark" : "default";
  if (gio::allows(settings, "color-scheme", scheme)) {
    g_settings_set_string(settings, "color-scheme", scheme);
    g_settings_sync();
  }
  g_object_unref(settings);
}
