// An appearance framework for the tests: it only remembers what it was asked.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int calls = 0;
int lastTheme = -1;  // 1 dark, 0 light, -1 never asked
}  // namespace

FAKE_EXPORT void SLSSetAppearanceThemeLegacy(bool dark) {
  ++calls;
  lastTheme = dark ? 1 : 0;
}

FAKE_EXPORT void fakeSkyLightReset() { calls = 0, lastTheme = -1; }
FAKE_EXPORT int fakeSkyLightCalls() { return calls; }
FAKE_EXPORT int fakeSkyLightLastTheme() { return lastTheme; }
