#include "platform/speech/pocketsphinx/decoder.h"

#include "platform/speech/pocketsphinx/model_check.h"

#include <err.h>
#include <pocketsphinx.h>

#include <csetjmp>
#include <fstream>
#include <mutex>
#include <sstream>

namespace zuvo::platform {
namespace {

// Where a fatal error of the decoder library returns to, on the thread that is loading.
thread_local std::jmp_buf* fatalEscape = nullptr;

// The library logs every step of loading and decoding to standard error, and ends the whole
// process with exit status 1 on a fatal error, such as a model file it can't parse. The
// helpers write nothing there, and a broken model a user added must not end a dictation
// without a word: while a model loads, a fatal error jumps back to the loader instead.
void onDecoderMessage(void*, err_lvl_t level, const char*, ...) {
  if (level == ERR_FATAL && fatalEscape) std::longjmp(*fatalEscape, 1);
}

void takeOverDecoderMessages() {
  static std::once_flag once;
  std::call_once(once, [] {
    err_set_logfp(nullptr);  // the configuration dump goes to this stream, not the callback
    err_set_callback(onDecoderMessage, nullptr);
  });
}

// Plain C frames only between here and the jump: nothing is left to unwind. What the library
// had built up to a fatal error stays allocated.
ps_decoder_t* initDecoder(cmd_ln_t** config, const char* hmm, const char* lm, const char* dict) {
  std::jmp_buf escape;
  ps_decoder_t* volatile decoder = nullptr;
  fatalEscape = &escape;
  if (setjmp(escape) == 0) {
    // No second, flat-lexicon pass over the whole utterance at its end: it costs about a
    // tenth of the utterance's length in CPU time after endAudio, which the user waits for,
    // and on the shipped recordings it gains no accuracy.
    *config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm, "-lm", lm, "-dict", dict, "-fwdflat",
                          "no", nullptr);
    if (*config) decoder = ps_init(*config);
  }
  fatalEscape = nullptr;
  return decoder;
}

// The non-speech words of a model: silence, breath, noise. They are decoded like words but
// are not part of what was said.
std::set<std::string> fillerWords(const std::filesystem::path& acousticModel) {
  std::set<std::string> fillers{"<s>", "</s>", "<sil>"};
  std::ifstream noiseDictionary(acousticModel / "noisedict");
  std::string line;
  while (std::getline(noiseDictionary, line)) {
    std::istringstream words(line);
    std::string word;
    if (words >> word) fillers.insert(word);
  }
  return fillers;
}

}  // namespace

std::string withoutVariant(const std::string& word) {
  if (word.size() < 3 || word.back() != ')') return word;
  size_t open = word.rfind('(');
  if (open == std::string::npos || open == 0 || open + 2 == word.size()) return word;
  for (size_t i = open + 1; i + 1 < word.size(); ++i)
    if (word[i] < '0' || word[i] > '9') return word;
  return word.substr(0, open);
}

Result<std::unique_ptr<PocketSphinxDecoder>> PocketSphinxDecoder::load(const SpeechModel& model) {
  takeOverDecoderMessages();
  auto notLoaded = [&] {
    return Error{"The speech model for " + model.identifier + " in " +
                 model.acousticModel.parent_path().string() + " could not be loaded."};
  };
  // The library trusts the files: a damaged one is refused before it reads any.
  if (!checkSpeechModel(model)) return notLoaded();
  std::unique_ptr<PocketSphinxDecoder> d(new PocketSphinxDecoder);
  std::string hmm = model.acousticModel.string(), lm = model.languageModel.string(),
              dict = model.dictionary.string();
  cmd_ln_t* config = nullptr;
  d->decoder_ = initDecoder(&config, hmm.c_str(), lm.c_str(), dict.c_str());
  d->config_ = config;  // freed by reference count, also when a failed load still holds it
  if (!d->decoder_) return notLoaded();
  d->sampleRate_ = cmd_ln_float_r(d->config_, "-samprate");
  d->gate_.emplace(d->sampleRate_);
  d->fillers_ = fillerWords(model.acousticModel);
  return d;
}

PocketSphinxDecoder::~PocketSphinxDecoder() {
  if (decoder_) ps_free(decoder_);
  if (config_) cmd_ln_free_r(config_);
}

bool PocketSphinxDecoder::isFiller(const std::string& word) const { return fillers_.count(word) > 0; }

Status PocketSphinxDecoder::startUtterance() {
  if (inUtterance_) ps_end_utt(decoder_);
  inUtterance_ = ps_start_utt(decoder_) >= 0;
  gate_->startUtterance();
  if (!inUtterance_) return Error{"The speech recogniser could not start listening."};
  return {};
}

Status PocketSphinxDecoder::process(const std::int16_t* samples, std::size_t count) {
  Error failed{"The speech recogniser failed while listening."};
  if (!inUtterance_) return failed;
  gate_->listen(samples, count);
  if (ps_process_raw(decoder_, samples, count, FALSE, FALSE) < 0) return failed;
  return {};
}

std::string PocketSphinxDecoder::hypothesis() {
  if (!gate_->heardVoice()) return "";
  const char* hyp = ps_get_hyp(decoder_, nullptr);
  if (!hyp) return "";
  std::istringstream words(hyp);
  std::string word, text;
  while (words >> word) {
    if (isFiller(word)) continue;
    if (!text.empty()) text += ' ';
    text += withoutVariant(word);
  }
  return text;
}

Result<RecognisedWords> PocketSphinxDecoder::endUtterance() {
  Error failed{"The speech recogniser failed at the end of the speech."};
  if (!inUtterance_) return failed;
  inUtterance_ = false;
  if (ps_end_utt(decoder_) < 0) return failed;
  RecognisedWords words;
  if (!gate_->heardVoice()) return words;
  logmath_t* logmath = ps_get_logmath(decoder_);
  for (ps_seg_t* seg = ps_seg_iter(decoder_); seg; seg = ps_seg_next(seg)) {
    std::string word = ps_seg_word(seg);
    if (isFiller(word)) continue;
    int32 acoustic, language, backoff;
    double posterior = logmath_exp(logmath, ps_seg_prob(seg, &acoustic, &language, &backoff));
    if (!words.text.empty()) words.text += ' ';
    words.text += withoutVariant(word);
    words.confidences.push_back(static_cast<float>(posterior < 0 ? 0 : posterior > 1 ? 1 : posterior));
  }
  return words;
}

}  // namespace zuvo::platform
