// lib/zuvo/IOBluetooth.so: the Bluetooth controller's power, kept by BlueZ. The controller is
// the first adapter that BlueZ lists; with no BlueZ or no adapter there is no controller, and
// none is powered.
#include <cstdint>
#include <optional>
#include <string>

#include "frameworks/export.h"
#include "frameworks/rfkill.h"
#include "platform/glib/gio_calls.h"

namespace gio = zuvo::platform::gio;

namespace {

struct Adapter {
  std::string path;
  bool powered;
};

std::optional<Adapter> firstAdapter() {
  auto answer = gio::call(G_BUS_TYPE_SYSTEM, "org.bluez", "/", "org.freedesktop.DBus.ObjectManager",
                          "GetManagedObjects", nullptr, G_VARIANT_TYPE("(a{oa{sa{sv}}})"));
  if (!answer) return std::nullopt;
  GVariant* reply = *answer;
  GVariant* objects = g_variant_get_child_value(reply, 0);
  std::optional<Adapter> found;
  GVariantIter iter;
  g_variant_iter_init(&iter, objects);
  const char* path;
  GVariant* interfaces;
  while (!found && g_variant_iter_next(&iter, "{&o@a{sa{sv}}}", &path, &interfaces)) {
    if (GVariant* adapter =
            g_variant_lookup_value(interfaces, "org.bluez.Adapter1", G_VARIANT_TYPE_VARDICT)) {
      gboolean powered = FALSE;
      g_variant_lookup(adapter, "Powered", "b", &powered);
      found = Adapter{path, powered != FALSE};
      g_variant_unref(adapter);
    }
    g_variant_unref(interfaces);
  }
  g_variant_unref(objects);
  g_variant_unref(reply);
  return found;
}

zuvo::platform::Status setPowered(const Adapter& adapter, bool on) {
  auto reply = gio::call(
      G_BUS_TYPE_SYSTEM, "org.bluez", adapter.path.c_str(), "org.freedesktop.DBus.Properties", "Set",
      g_variant_new("(ssv)", "org.bluez.Adapter1", "Powered", g_variant_new_boolean(on)), nullptr);
  if (!reply) return reply.error();
  g_variant_unref(*reply);
  return {};
}

}  // namespace

// Non-zero when the controller is powered.
ZUVO_FRAMEWORK_EXPORT int32_t IOBluetoothPreferenceGetControllerPowerState() {
  gio::muteLogging();
  auto adapter = firstAdapter();
  return adapter && adapter->powered ? 1 : 0;
}

// 1 powers the controller on, 0 off. Returns once BlueZ has answered, or has failed to.
ZUVO_FRAMEWORK_EXPORT void IOBluetoothPreferenceSetControllerPowerState(int32_t state) {
  gio::muteLogging();
  bool on = state != 0;
  // A soft block (airplane mode) would make BlueZ refuse to power on; lifting it is the step
  // users of the command-line tools take by hand before `bluetoothctl power on`.
  bool lifted = on && zuvo::frameworks::liftBluetoothSoftBlock("/dev/rfkill");
  auto adapter = firstAdapter();
  if (!adapter) return;
  for (int attempt = 1;; ++attempt) {
    zuvo::platform::Status powered = setPowered(*adapter, on);
    if (powered) return;
    // Just after the block is lifted, BlueZ may still refuse for a moment.
    bool again = lifted && attempt < 5 && gio::isPeerError(powered.error());
    if (!again) return;
    g_usleep(100 * 1000);
  }
}
