// The recogniser over PocketSphinx on recorded audio: what a task reports, in which order,
// and what cancel and errors do.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>

#include "platform/speech/pocketsphinx/recognizer.h"
#include "platform/speech/pocketsphinx/speech_service.h"
#include "process.h"
#include "recordings.h"

// A model that the decoder library gives up on halfway leaves what it had built behind. Its
// stacks end in the library (built without frame pointers), so the library is named.
extern "C" const char* __lsan_default_suppressions() { return "leak:libsphinxbase.so\n"; }

namespace zuvo::platform {
namespace {

using namespace std::chrono_literals;

// What a task's handler was called with, safe to fill from the worker thread.
struct Calls {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> partials;
  std::optional<RecognitionResult> final;
  std::optional<std::string> error;
  int count = 0;

  ResultHandler handler() {
    return [this](std::optional<RecognitionResult> result, std::optional<RecognitionError> e) {
      std::lock_guard lock(mutex);
      ++count;
      if (result && result->isFinal) final = result;
      else if (result) partials.push_back(result->formattedString);
      if (e) error = e->localizedDescription;
      changed.notify_all();
    };
  }
  bool waitForEnd(std::chrono::seconds limit = 60s) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return final || error; });
  }
};

class RecognizerTest : public ::testing::Test {
 protected:
  void SetUp() override { test::addDigitsLocale(data / "zuvo/speech-models", "en-gb"); }

  // Feeds a whole recording through one task and ends its audio.
  static void feed(RecognitionRequest& request, const std::string& recording) {
    for (const auto& buffer : test::rawBuffers(recording)) request.append(buffer);
    request.endAudio();
  }

  test::TempDir data;
  PocketSphinxSpeechService service;
  test::ScopedEnv dataHome{"XDG_DATA_HOME", data.path()};
};

TEST_F(RecognizerTest, DecodesARecordingWithPartialsAndAConfidencePerWord) {
  auto recognizer = service.recognizer("en-US");
  ASSERT_TRUE(recognizer);
  ASSERT_TRUE(recognizer->isAvailable());
  EXPECT_TRUE(recognizer->supportsOnDeviceRecognition());
  auto request = recognizer->makeRequest();
  request->shouldReportPartialResults = true;
  Calls calls;
  auto task = recognizer->recognitionTask(request, calls.handler());
  feed(*request, test::kGoForward);
  ASSERT_TRUE(calls.waitForEnd());

  ASSERT_TRUE(calls.final) << calls.error.value_or("");
  EXPECT_EQ(calls.final->formattedString, "go forward ten meters");
  ASSERT_EQ(calls.final->confidences.size(), 4u);
  for (float c : calls.final->confidences) {
    EXPECT_GE(c, 0.0f);
    EXPECT_LE(c, 1.0f);
  }
  // Partials grow towards the final text, each one different from the one before, and
  // none of them carries the decoder's markers for silence or pronunciation variants.
  ASSERT_FALSE(calls.partials.empty());
  EXPECT_EQ(calls.partials.front().rfind("go", 0), 0u);
  for (size_t i = 0; i < calls.partials.size(); ++i) {
    EXPECT_FALSE(calls.partials[i].empty());
    EXPECT_EQ(calls.partials[i].find_first_of("<>()[]"), std::string::npos) << calls.partials[i];
    if (i) {
      EXPECT_NE(calls.partials[i], calls.partials[i - 1]);
    }
  }
}

TEST_F(RecognizerTest, WithoutPartialResultsOnlyTheFinalIsReported) {
  auto recognizer = service.recognizer("en-US");
  ASSERT_TRUE(recognizer);
  auto request = recognizer->makeRequest();
  Calls calls;
  auto task = recognizer->recognitionTask(request, calls.handler());
  feed(*request, test::kGoForward);
  ASSERT_TRUE(calls.waitForEnd());
  task.reset();  // joins the worker: nothing more can come
  EXPECT_TRUE(calls.partials.empty());
  EXPECT_EQ(calls.count, 1);
  ASSERT_TRUE(calls.final);
  EXPECT_EQ(calls.final->formattedString, "go forward ten meters");
}

// Continuous dictation runs one task per segment on the same recogniser, and its decoder.
TEST_F(RecognizerTest, SegmentsInARowEachGetTheirOwnWords) {
  auto recognizer = service.recognizer("en-gb");
  ASSERT_TRUE(recognizer);
  EXPECT_EQ(recognizer->localeIdentifier(), "en-GB");
  for (int segment = 0; segment < 2; ++segment) {
    auto request = recognizer->makeRequest();
    Calls calls;
    auto task = recognizer->recognitionTask(request, calls.handler());
    feed(*request, test::kDigits);
    ASSERT_TRUE(calls.waitForEnd());
    ASSERT_TRUE(calls.final) << calls.error.value_or("");
    // The recording says "two nine three four zero"; the small digits model hears its tail.
    EXPECT_NE(calls.final->formattedString.find("nine three four zero"), std::string::npos)
        << calls.final->formattedString;
    EXPECT_EQ(calls.final->confidences.size(),
              static_cast<size_t>(std::count(calls.final->formattedString.begin(),
                                             calls.final->formattedString.end(), ' ') +
                                  1));
  }
}

TEST_F(RecognizerTest, AudioEndedWithoutSpeechGivesAnEmptyFinal) {
  auto recognizer = service.recognizer("en-US");
  ASSERT_TRUE(recognizer);
  auto request = recognizer->makeRequest();
  request->shouldReportPartialResults = true;
  Calls calls;
  auto task = recognizer->recognitionTask(request, calls.handler());
  AudioBuffer silence;
  silence.samples.assign(16000, 0);
  request->append(silence);
  request->endAudio();
  request->append(test::rawBuffers(test::kGoForward).front());  // after the end: dropped
  ASSERT_TRUE(calls.waitForEnd());
  ASSERT_TRUE(calls.final);
  EXPECT_EQ(calls.final->formattedString, "");
  EXPECT_TRUE(calls.final->confidences.empty());
  EXPECT_TRUE(calls.partials.empty());
}

// What a room adds: steady white noise at faint levels (RMS; sox's "whitenoise vol 0.01" is
// about -50), alone and under speech, and speech at a low level. Noise alone is no words at
// all, whatever its level; speech over it still is.
TEST_F(RecognizerTest, NoiseAloneIsNoWordsAndSpeechOverItIsStillHeard) {
  struct Case {
    const char* name;
    double noiseDb;   // white noise, dB below full scale; -200 for none
    double speechDb;  // gain on the recording; -200 for no speech
  } cases[] = {
      {"noise -50 dBFS", -50, -200},    {"noise -40 dBFS", -40, -200},
      {"noise -30 dBFS", -30, -200},    {"speech over noise -50 dBFS", -50, 0},
      {"speech 20 dB down", -200, -20},
  };
  auto recognizer = service.recognizer("en-US");
  ASSERT_TRUE(recognizer);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // 1.5 s of the room before and after the words, as a microphone opened early hears it.
    auto speech = test::rawBuffers(test::kGoForward);
    std::vector<std::int16_t> samples(24000);
    for (const auto& b : speech)
      for (auto s : b.samples)
        samples.push_back(c.speechDb < -100 ? 0 : s * std::pow(10, c.speechDb / 20));
    samples.resize(samples.size() + 24000, 0);
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 32768 * std::pow(10, c.noiseDb / 20));
    for (auto& s : samples)
      s = static_cast<std::int16_t>(std::clamp(s + noise(random), -32768.0, 32767.0));

    auto request = recognizer->makeRequest();
    request->shouldReportPartialResults = true;
    Calls calls;
    auto task = recognizer->recognitionTask(request, calls.handler());
    for (size_t at = 0; at < samples.size(); at += 1024) {
      AudioBuffer buffer;
      buffer.samples.assign(samples.begin() + at, samples.begin() + std::min(at + 1024, samples.size()));
      request->append(buffer);
    }
    request->endAudio();
    ASSERT_TRUE(calls.waitForEnd());
    ASSERT_TRUE(calls.final) << calls.error.value_or("");
    if (c.speechDb < -100) {
      EXPECT_EQ(calls.final->formattedString, "");
      EXPECT_TRUE(calls.partials.empty()) << calls.partials.front();
    } else {
      EXPECT_NE(calls.final->formattedString.find("forward"), std::string::npos)
          << calls.final->formattedString;
    }
  }
}

TEST_F(RecognizerTest, NoHandlerCallAfterCancel) {
  auto recognizer = service.recognizer("en-US");
  ASSERT_TRUE(recognizer);
  auto request = recognizer->makeRequest();
  request->shouldReportPartialResults = true;
  Calls calls;
  auto task = recognizer->recognitionTask(request, calls.handler());
  auto buffers = test::rawBuffers(test::kGoForward);
  for (size_t i = 0; i < buffers.size() / 2; ++i) request->append(buffers[i]);
  task->cancel();
  int before;
  {
    std::lock_guard lock(calls.mutex);
    before = calls.count;
  }
  for (size_t i = buffers.size() / 2; i < buffers.size(); ++i) request->append(buffers[i]);
  request->endAudio();
  task.reset();  // the worker has ended once this returns
  EXPECT_EQ(calls.count, before);
  EXPECT_FALSE(calls.final);
}

// The last reference to a task may go in its own handler, on its own worker thread.
TEST_F(RecognizerTest, AHandlerMayDropItsOwnTask) {
  auto recognizer = service.recognizer("en-US");
  ASSERT_TRUE(recognizer);
  auto request = recognizer->makeRequest();
  std::mutex mutex;
  std::condition_variable dropped;
  std::shared_ptr<RecognitionTask> task;
  std::optional<std::string> text;
  {
    std::lock_guard lock(mutex);
    task = recognizer->recognitionTask(
        request, [&](std::optional<RecognitionResult> result, std::optional<RecognitionError>) {
          std::lock_guard lock(mutex);
          text = result ? result->formattedString : "(error)";
          task.reset();
          dropped.notify_all();
        });
  }
  feed(*request, test::kGoForward);
  std::unique_lock lock(mutex);
  ASSERT_TRUE(dropped.wait_for(lock, 60s, [&] { return text.has_value(); }));
  EXPECT_EQ(task, nullptr);
  EXPECT_EQ(text, "go forward ten meters");
}

TEST_F(RecognizerTest, AudioAtAnotherRateIsAnErrorAUserCanRead) {
  auto recognizer = service.recognizer("en-US");
  ASSERT_TRUE(recognizer);
  auto request = recognizer->makeRequest();
  Calls calls;
  auto task = recognizer->recognitionTask(request, calls.handler());
  for (const auto& buffer : test::rawBuffers(test::kGoForward, 1024, 44100)) request->append(buffer);
  request->endAudio();
  ASSERT_TRUE(calls.waitForEnd());
  EXPECT_FALSE(calls.final);
  EXPECT_EQ(calls.error, "The speech model needs audio at 16000 Hz, but it came at 44100 Hz.");
}

TEST_F(RecognizerTest, AModelThatDoesNotLoadIsUnavailableAndItsTasksFail) {
  namespace fs = std::filesystem;
  fs::path broken = data / "zuvo/speech-models/fr-fr";
  fs::create_directories(broken / "acoustic");
  test::writeFile(broken / "acoustic/mdef", "not a model\n");
  test::writeFile(broken / "french.lm", "not a language model\n");
  test::writeFile(broken / "french.dict", "bonjour B O N J U R\n");
  auto recognizer = service.recognizer("fr-FR");
  ASSERT_TRUE(recognizer);
  EXPECT_FALSE(recognizer->isAvailable());
  auto request = recognizer->makeRequest();
  Calls calls;
  auto task = recognizer->recognitionTask(request, calls.handler());
  ASSERT_TRUE(calls.waitForEnd());
  EXPECT_FALSE(calls.final);
  EXPECT_EQ(calls.error, "The speech model for fr-FR in " + broken.string() + " could not be loaded.");
}

TEST(MonoSamples, AveragesTheChannelsOfEachFrame) {
  AudioBuffer stereo;
  stereo.channelCount = 2;
  stereo.samples = {100, 300, -32768, -32768, 32767, 32767, 5, -6};
  EXPECT_EQ(monoSamples(stereo), (std::vector<std::int16_t>{200, -32768, 32767, 0}));
}

TEST(WithoutVariant, StripsOnlyANumberedPronunciation) {
  EXPECT_EQ(withoutVariant("to(3)"), "to");
  EXPECT_EQ(withoutVariant("read(2)"), "read");
  EXPECT_EQ(withoutVariant("to"), "to");
  EXPECT_EQ(withoutVariant("(3)"), "(3)");
  EXPECT_EQ(withoutVariant("a()"), "a()");
  EXPECT_EQ(withoutVariant("x(b)"), "x(b)");
}

}  // namespace
}  // namespace zuvo::platform
