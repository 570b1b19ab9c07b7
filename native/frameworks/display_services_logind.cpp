// lib/zuvo/DisplayServices-logind.so: sets a backlight through logind, which allows it to the
// user of the active session on that seat, root or not.
#include <cstdint>

#include "frameworks/export.h"
#include "platform/glib/gio_calls.h"

namespace gio = zuvo::platform::gio;

// True once logind has set the device; false when there is no logind, it did not answer in
// time, or it refused (no session of the caller, no such device).
ZUVO_FRAMEWORK_EXPORT bool zuvoLogindSetBrightness(const char* subsystem, const char* name,
                                                   std::uint32_t value) {
  gio::muteLogging();
  auto reply = gio::call(G_BUS_TYPE_SYSTEM, "org.freedesktop.login1",
                         "/org/freedesktop/login1/session/auto", "org.freedesktop.login1.Session",
                         "SetBrightness", g_variant_new("(ssu)", subsystem, name, value), nullptr);
  if (!reply) return false;
  g_variant_unref(*reply);
  return true;
}
