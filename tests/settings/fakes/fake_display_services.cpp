// A brightness framework for the tests: it answers a chosen fraction or refuses with a chosen
// status, and remembers the display and the fraction it was last asked to set. A fraction
// that is set is what it answers afterwards.
#include <cstdint>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
float current = 0;
int32_t getStatus = 0, setStatus = 0;
int sets = 0;
uint32_t setDisplay = 0, getDisplay = 0;
float setFraction = -1;
}  // namespace

FAKE_EXPORT int32_t DisplayServicesGetBrightness(uint32_t display, float* fraction) {
  getDisplay = display;
  if (getStatus != 0) return getStatus;
  *fraction = current;
  return 0;
}

FAKE_EXPORT int32_t DisplayServicesSetBrightness(uint32_t display, float fraction) {
  ++sets;
  setDisplay = display;
  setFraction = fraction;
  if (setStatus != 0) return setStatus;
  current = fraction;
  return 0;
}

FAKE_EXPORT void fakeDisplay(float fraction, int32_t getRefusal, int32_t setRefusal) {
  current = fraction;
  getStatus = getRefusal;
  setStatus = setRefusal;
  sets = 0;
  setDisplay = getDisplay = 0;
  setFraction = -1;
}
FAKE_EXPORT int fakeDisplaySets() { return sets; }
FAKE_EXPORT float fakeDisplaySetFraction() { return setFraction; }
FAKE_EXPORT uint32_t fakeDisplaySetDisplay() { return setDisplay; }
FAKE_EXPORT uint32_t fakeDisplayGetDisplay() { return getDisplay; }
