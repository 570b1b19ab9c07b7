// An object that calls a function no library defines: it loads with lazy binding, as long as
// that call is never made, and not at all with binding at load time.
extern "C" void zuvoDefinedNowhere();

extern "C" __attribute__((visibility("default"))) int fakeCallsNowhere() {
  zuvoDefinedNowhere();
  return 0;
}

extern "C" __attribute__((visibility("default"))) int fakeAnswer() { return 42; }
