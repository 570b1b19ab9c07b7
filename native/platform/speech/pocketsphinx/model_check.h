// The files of a speech model, checked before the decoder library reads them. The library
// trusts what a file declares: a model file cut short is mapped into memory and read past
// its end (a crash at load or at the first speech), and a count that the file declares is
// allocated before the file is read (gigabytes for a language model that claims a billion
// words). Each file is checked here against its own format: its header, the sizes and counts
// it declares against its length, and the counts that the files share.
#pragma once

#include <string>

#include "platform/core/result.h"

#include "platform/speech/pocketsphinx/models.h"

namespace zuvo::platform {

// Passes when every model file that is present passes; otherwise fails with what is wrong
// with the first one that does not, such as "mdef: cut short". Files the check does not know
// (and missing ones, which the library reports itself) pass.
Status checkSpeechModel(const SpeechModel& model);

}  // namespace zuvo::platform
