// A framework object that loads but exports none of the functions looked up in it.
extern "C" __attribute__((visibility("default"))) int fakeNothing() { return 0; }
