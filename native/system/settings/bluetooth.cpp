#include <unistd.h>

#include <cstdint>

#include "common/result_line.h"
#include "system/settings/framework_loader.h"
#include "system/settings/settings.h"

namespace zuvo::system {

void (*pauseBetweenPolls)() = [] { usleep(100000); };

bool bluetoothOn() {
  auto get = symbol<std::int32_t()>(ioBluetooth, "IOBluetoothPreferenceGetControllerPowerState");
  if (!get) fail("This Mac's Bluetooth can't be read.");
  return get() != 0;
}

void setBluetooth(bool on) {
  auto set = symbol<void(std::int32_t)>(ioBluetooth, "IOBluetoothPreferenceSetControllerPowerState");
  if (!set) fail("This Mac's Bluetooth can't be switched from Zuvo.");
  set(on ? 1 : 0);
  // The controller takes a moment to change; three seconds at most are waited for it.
  for (int poll = 0; poll < 30; ++poll)
    if (bluetoothOn() != on) pauseBetweenPolls();
}

}  // namespace zuvo::system
