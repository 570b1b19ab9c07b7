// The functions a framework object exports: C names, visible to dlsym. Everything else in the
// objects is hidden.
#pragma once

#define ZUVO_FRAMEWORK_EXPORT extern "C" __attribute__((visibility("default")))
