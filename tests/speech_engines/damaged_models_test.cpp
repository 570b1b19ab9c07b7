// Damaged copies of Debian's en-us model as a user's locale: each is a model that does not
// load, never a crash (a file cut short is read past its end), an exit (the front end ends
// the process on a negative filter count) or gigabytes of memory (a language model's counts
// are allocated before its n-grams are read); whole models, binary and ARPA, still load.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "platform/speech/pocketsphinx/recognizer.h"
#include "platform/speech/pocketsphinx/speech_service.h"
#include "process.h"
#include "recordings.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libsphinxbase.so\n"; }

namespace zuvo::platform {
namespace {

namespace fs = std::filesystem;

// A small language model in the ARPA text form the language-model tools write, over two
// words (`first`, `second`), declaring `unigrams` unigrams.
std::string arpa(const std::string& unigrams, const std::string& first = "go",
                 const std::string& second = "forward") {
  return "\\data\\\nngram 1=" + unigrams + "\nngram 2=2\n\n\\1-grams:\n-0.6021 </s>\n" +
         "-99.0000 <s> -0.3010\n-0.6021 " + first + " -0.3010\n-0.6021 " + second +
         " -0.3010\n\n\\2-grams:\n-0.3010 <s> " + first + "\n-0.3010 " + first + " " + second +
         "\n\n\\end\\\n";
}

struct Damage {
  std::string name;
  std::string file;  // inside the model folder
  void (*change)(std::string&);
};

const Damage kDamages[] = {
    {"MdefCutShort", "en-us/mdef", [](std::string& b) { b.resize(b.size() / 2); }},
    {"SendumpCutTo3000Bytes", "en-us/sendump", [](std::string& b) { b.resize(3000); }},
    {"NegativeFilterCount", "en-us/feat.params",
     [](std::string& b) { b.replace(b.find("-nfilt 25"), 9, "-nfilt -5"); }},
};

class DamagedModels : public ::testing::TestWithParam<Damage> {
 protected:
  fs::path root() const { return data / "zuvo/speech-models"; }

  test::TempDir data;
  PocketSphinxSpeechService service;
  test::ScopedEnv dataHome{"XDG_DATA_HOME", data.path()};
};

TEST_P(DamagedModels, AreUnavailableAndTheirTasksFailWithTheReason) {
  const Damage& d = GetParam();
  test::addDamagedEnUsLocale(root(), "en-gb", d.file, d.change);
  auto recognizer = service.recognizer("en-GB");
  ASSERT_TRUE(recognizer);
  EXPECT_FALSE(recognizer->isAvailable());
  // A task on the model reports the same, also when it is fed speech.
  auto request = recognizer->makeRequest();
  std::mutex mutex;
  std::condition_variable ended;
  std::optional<std::string> error;
  bool final = false;
  auto task = recognizer->recognitionTask(
      request, [&](std::optional<RecognitionResult> r, std::optional<RecognitionError> e) {
        std::lock_guard lock(mutex);
        if (e) error = e->localizedDescription;
        if (r && r->isFinal) final = true;
        ended.notify_all();
      });
  for (const auto& buffer : test::rawBuffers(test::kGoForward)) request->append(buffer);
  request->endAudio();
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(ended.wait_for(lock, std::chrono::seconds(60), [&] { return final || error; }));
  }
  EXPECT_FALSE(final);
  EXPECT_EQ(error,
            "The speech model for en-GB in " + (root() / "en-gb").string() + " could not be loaded.");
}

INSTANTIATE_TEST_SUITE_P(, DamagedModels, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return info.param.name; });

TEST_F(DamagedModels, AnArpaModelDeclaringABillionWordsIsRefusedAtOnce) {
  test::addDamagedEnUsLocale(root(), "en-gb", "", nullptr);
  fs::remove(root() / "en-gb/en-us.lm.bin");
  test::writeFile(root() / "en-gb/go.lm", arpa("999999999"));
  EXPECT_FALSE(service.recognizer("en-GB")->isAvailable());
}

// The checks refuse nothing whole: the model as Debian ships it, in ARPA form, and the
// models of pocketsphinx-testdata.
TEST_F(DamagedModels, WholeModelsStillLoad) {
  test::addDamagedEnUsLocale(root(), "en-gb", "", nullptr);
  EXPECT_TRUE(service.recognizer("en-GB")->isAvailable());
  test::addDigitsLocale(root(), "en-in");
  EXPECT_TRUE(service.recognizer("en-IN")->isAvailable());
  test::addDigitsLocale(root(), "en-au");
  fs::remove(root() / "en-au/digits.lm.bin");
  test::writeFile(root() / "en-au/digits.lm", arpa("4", "one", "two"));
  EXPECT_TRUE(service.recognizer("en-AU")->isAvailable());
  // A continuous model with a text model definition and mixture weights.
  fs::create_directories(root() / "en-ca");
  fs::create_directory_symlink(test::kTestData + "/an4_ci_cont", root() / "en-ca/acoustic");
  fs::create_symlink(test::kTestData + "/turtle.lm.bin", root() / "en-ca/turtle.lm.bin");
  fs::create_symlink(test::kTestData + "/turtle.dic", root() / "en-ca/turtle.dic");
  EXPECT_TRUE(service.recognizer("en-CA")->isAvailable());
}

}  // namespace
}  // namespace zuvo::platform
