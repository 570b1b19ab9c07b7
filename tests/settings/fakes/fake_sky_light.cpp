// An appearance framework for the tests: it remembers what it was asked, and answers with the
// status it is told to.
#include <cstdint>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int calls = 0;
int lastTheme = -1;  // 1 dark, 0 light, -1 never asked
int32_t status = 0;
}  // namespace

FAKE_EXPORT int32_t SLSSetAppearanceThemeLegacy(bool dark) {
  ++calls;
  lastTheme = dark ? 1 : 0;
  return status;
}

FAKE_EXPORT void fakeSkyLightReset(int32_t answer) { calls = 0, lastTheme = -1, status = answer; }
FAKE_EXPORT int fakeSkyLightCalls() { return calls; }
FAKE_EXPORT int fakeSkyLightLastTheme() { return lastTheme; }
