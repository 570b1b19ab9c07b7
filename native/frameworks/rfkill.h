// The kernel's radio switches: Bluetooth can be "soft-blocked" (airplane mode, `rfkill block`),
// and then no program can power it on until the block is lifted.
#pragma once

namespace zuvo::frameworks {

// Lifts every soft block of Bluetooth radios through the rfkill control device (normally
// /dev/rfkill), as `rfkill unblock bluetooth` does. Hard blocks (a switch on the machine) are
// left alone, and nothing is ever blocked. True when a block was found and lifted.
bool liftBluetoothSoftBlock(const char* device);

}  // namespace zuvo::frameworks
