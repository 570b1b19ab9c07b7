// One PocketSphinx decoder loaded with one locale's model, reduced to what a recognition task
// does with it: an utterance fed with 16-bit samples, its words so far, and its final words
// with how sure the decoder is of each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/core/result.h"
#include "platform/speech/pocketsphinx/models.h"
#include "platform/speech/pocketsphinx/voice_gate.h"

struct ps_decoder_s;
struct cmd_ln_s;

namespace zuvo::platform {

struct RecognisedWords {
  std::string text;                // the words joined by single spaces
  std::vector<float> confidences;  // one posterior probability (0..1) per word
};

class PocketSphinxDecoder {
 public:
  // Fails, with words a user can read, when the model does not load.
  static Result<std::unique_ptr<PocketSphinxDecoder>> load(const SpeechModel& model);
  ~PocketSphinxDecoder();
  PocketSphinxDecoder(const PocketSphinxDecoder&) = delete;
  PocketSphinxDecoder& operator=(const PocketSphinxDecoder&) = delete;

  // The rate of the audio the model was trained on; samples must come at this rate.
  double sampleRate() const { return sampleRate_; }

  // Each fails with words a user can read. The voice gate hears the samples too: the
  // utterance has words only once it heard voice above the noise floor, which it keeps
  // from one utterance to the next.
  Status startUtterance();
  Status process(const std::int16_t* samples, std::size_t count);
  // The best words so far of the utterance in progress; none before voice was heard.
  std::string hypothesis();
  // Ends the utterance with its words, none when it held no voice; fails when the decoder
  // failed.
  Result<RecognisedWords> endUtterance();

 private:
  PocketSphinxDecoder() = default;
  bool isFiller(const std::string& word) const;

  ps_decoder_s* decoder_ = nullptr;
  cmd_ln_s* config_ = nullptr;
  std::set<std::string> fillers_;
  double sampleRate_ = 16000;
  bool inUtterance_ = false;
  std::optional<VoiceGate> gate_;
};

// "to(3)" is the third pronunciation of "to": the word is "to".
std::string withoutVariant(const std::string& word);

}  // namespace zuvo::platform
