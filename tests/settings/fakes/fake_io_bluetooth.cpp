// A Bluetooth framework for the tests: its power state flips from the old to the new value
// at a chosen poll after each switch, and it counts what it is asked. Built a second time
// without the getter, as a framework that lacks a function.
#include <cstdint>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int state = 0;       // what the getter answers until the flip
int requested = -1;  // the last state asked for; -1 before any
int flipAt = 0;      // the poll after a switch from which the getter answers it; 0: never
int polls = 0;       // getter calls since the last switch
int switches = 0;
}  // namespace

#ifndef FAKE_WITHOUT_GETTER
FAKE_EXPORT int32_t IOBluetoothPreferenceGetControllerPowerState() {
  ++polls;
  return requested >= 0 && flipAt > 0 && polls >= flipAt ? requested : state;
}
#endif

FAKE_EXPORT void IOBluetoothPreferenceSetControllerPowerState(int32_t on) {
  ++switches;
  requested = on;
  polls = 0;
}

FAKE_EXPORT void fakeBluetooth(int initialState, int flipAtPoll) {
  state = initialState;
  flipAt = flipAtPoll;
  requested = -1;
  polls = 0;
  switches = 0;
}
FAKE_EXPORT int fakeBluetoothPolls() { return polls; }
FAKE_EXPORT int fakeBluetoothSwitches() { return switches; }
FAKE_EXPORT int fakeBluetoothRequested() { return requested; }
