// zuvo-speech end to end: the real executable, PocketSphinx and a private PulseAudio server
// whose microphone hears what the test plays, in real time. Each test has a server of its own.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <thread>

#include "phrases.h"
#include "process.h"
#include "pulse_server.h"
#include "recordings.h"

namespace zuvo::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const std::vector<std::string> kRaw16k{"--raw", "--rate=16000", "--channels=1", "--format=s16le"};
// What the executable calls itself towards the sound server: its bundle name.
const std::string kApplication = "Zuvo Speech";

std::vector<std::string> types(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) out.push_back(json::parse(line).at("type").get<std::string>());
  return out;
}

std::vector<json> ofType(const std::vector<std::string>& lines, const std::string& type) {
  std::vector<json> out;
  for (const auto& line : lines) {
    json event = json::parse(line);
    if (event.at("type") == type) out.push_back(event);
  }
  return out;
}

bool isFinal(const std::string& line) {
  json event = json::parse(line);
  return event.at("type") == "result" && event.at("final") == true;
}

bool isType(const std::string& line, const std::string& type) {
  return json::parse(line).at("type") == type;
}

class LiveDictation : public ::testing::Test {
 protected:
  void SetUp() override { answerPermission("granted"); }

  void answerPermission(const std::string& word) {
    std::filesystem::create_directories(home / "config/zuvo");
    writeFile(home / "config/zuvo/privacy", "speech=" + word + "\n");
  }

  // The user's own folders, the C locale (English), and no desktop to ask on.
  EnvChanges env(const PulseServer* server) {
    EnvChanges e;
    if (server) {
      e = server->clientEnv();
    } else {
      e["PULSE_SERVER"] = "unix:" + home / "no-server";
      e["XDG_RUNTIME_DIR"] = home.path();
    }
    EnvChanges own{{"HOME", home.path()},
                   {"XDG_CONFIG_HOME", home / "config"},
                   {"XDG_DATA_HOME", home / "data"},
                   {"LANG", "C"},
                   {"LC_ALL", std::nullopt},
                   {"LC_MESSAGES", std::nullopt},
                   {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}};
    for (const auto& [k, v] : own) e[k] = v;
    return e;
  }

  // As the host runs it: standard input open for control lines, output read as it comes,
  // and a session of its own, with no controlling terminal to put a permission question on.
  std::unique_ptr<Process> start(std::vector<std::string> args, const PulseServer* server) {
    args.insert(args.begin(), binary("zuvo-speech"));
    StartOptions options;
    options.env = env(server);
    options.in = Stream::pipe;
    options.session = true;
    return std::make_unique<Process>(args, options);
  }

  // Starts a dictation and waits until its microphone is open, as the host would before
  // the user speaks.
  std::unique_ptr<Process> listen(std::vector<std::string> args, PulseServer& server) {
    auto speech = start(std::move(args), &server);
    EXPECT_TRUE(speech->readUntil([](const std::string& l) { return isType(l, "audiostart"); }, 20s));
    EXPECT_TRUE(server.waitForCapture(kApplication, 10s));
    return speech;
  }

  // A continuous run after one phrase, ended by the loss of its microphone.
  static void expectLost(Process& speech) {
    EXPECT_EQ(types(speech.lines()),
              (std::vector<std::string>{"start", "audiostart", "speechstart", "result", "error",
                                        "speechend", "audioend", "end"}));
    auto errors = ofType(speech.lines(), "error");
    if (errors.empty()) return;
    EXPECT_EQ(errors[0]["error"], "audio-capture");
    EXPECT_EQ(errors[0]["message"], "The microphone was lost.");
  }

  // `seconds` of sox's white noise at the peak volume `volume`, 16 kHz mono.
  static void makeNoise(const std::string& path, double seconds, const std::string& volume) {
    tool({"/usr/bin/sox", "-n", "-r", "16000", "-c", "1", "-b", "16", path, "synth",
          std::to_string(seconds), "whitenoise", "vol", volume});
  }

  static std::string tool(const std::vector<std::string>& argv) {
    auto outcome = run(argv);
    if (outcome.status != 0) throw std::runtime_error(argv[0] + " failed: " + outcome.err);
    return outcome.out;
  }

  // The process ends by itself: exit status 0 and nothing on standard error.
  static void expectCleanExit(Process& speech) {
    EXPECT_EQ(speech.wait(30s), 0);
    EXPECT_EQ(speech.err(), "");
  }

  TempDir home;
};

TEST_F(LiveDictation, APlainRunHearsTheRecordingAndEnds) {
  PulseServer server;
  auto speech = listen({}, server);
  server.play(kGoForward, kRaw16k);
  expectCleanExit(*speech);

  EXPECT_EQ(types(speech->lines()),
            (std::vector<std::string>{"start", "audiostart", "speechstart", "result", "speechend",
                                      "audioend", "end"}));
  auto results = ofType(speech->lines(), "result");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]["final"], true);
  EXPECT_NE(results[0]["transcript"].get<std::string>().find("forward"), std::string::npos)
      << results[0];
  double confidence = results[0]["confidence"];
  EXPECT_GT(confidence, 0.0);
  EXPECT_LT(confidence, 1.0);
}

TEST_F(LiveDictation, InterimResultsComeBeforeTheFinal) {
  PulseServer server;
  auto speech = listen({"--interim"}, server);
  server.play(kGoForward, kRaw16k);
  expectCleanExit(*speech);

  auto all = types(speech->lines());
  ASSERT_GE(all.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 3),
            (std::vector<std::string>{"start", "audiostart", "speechstart"}));
  EXPECT_EQ(std::vector<std::string>(all.end() - 3, all.end()),
            (std::vector<std::string>{"speechend", "audioend", "end"}));
  auto results = ofType(speech->lines(), "result");
  ASSERT_GE(results.size(), 2u);
  for (size_t i = 0; i + 1 < results.size(); ++i) {
    EXPECT_EQ(results[i]["final"], false);
    EXPECT_EQ(results[i]["confidence"], 0);
    EXPECT_TRUE(results[i]["confidence"].is_number_integer());
    EXPECT_FALSE(results[i]["transcript"].get<std::string>().empty());
    if (i) {
      EXPECT_NE(results[i]["transcript"], results[i - 1]["transcript"]);
    }
  }
  EXPECT_EQ(results.back()["final"], true);
  EXPECT_NE(results.back()["transcript"].get<std::string>().find("forward"), std::string::npos);
}

TEST_F(LiveDictation, ContinuousDictationGivesAFinalPerPhraseUntilStop) {
  speakPhrase("what is the weather today", home / "first.wav");
  speakPhrase("play some music", home / "second.wav");
  PulseServer server;
  auto speech = listen({"--continuous"}, server);
  server.play(home / "first.wav");
  ASSERT_TRUE(speech->readUntil(isFinal, 15s));
  server.play(home / "second.wav");
  ASSERT_TRUE(speech->readUntil(isFinal, 15s));
  speech->write("stop\n");
  expectCleanExit(*speech);

  EXPECT_EQ(types(speech->lines()),
            (std::vector<std::string>{"start", "audiostart", "speechstart", "result", "result",
                                      "speechend", "audioend", "end"}));
  auto results = ofType(speech->lines(), "result");
  // Each segment starts afresh: the second final does not repeat the first phrase.
  EXPECT_NE(results[0]["transcript"].get<std::string>().find("weather"), std::string::npos)
      << results[0];
  EXPECT_NE(results[1]["transcript"].get<std::string>().find("music"), std::string::npos) << results[1];
  EXPECT_EQ(results[1]["transcript"].get<std::string>().find("weather"), std::string::npos);
}

TEST_F(LiveDictation, EightSecondsOfSilenceIsNoSpeech) {
  PulseServer server;
  auto speech = listen({}, server);
  auto started = std::chrono::steady_clock::now();
  expectCleanExit(*speech);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 7s);

  EXPECT_EQ(types(speech->lines()),
            (std::vector<std::string>{"start", "audiostart", "error", "audioend", "end"}));
  auto error = ofType(speech->lines(), "error").at(0);
  EXPECT_EQ(error["error"], "no-speech");
  EXPECT_EQ(error["message"], "No speech was detected.");
}

// A user's own model folder is a language of its own: here the digits model as en-GB.
TEST_F(LiveDictation, TheLanguageOptionPicksAModelTheUserAdded) {
  addDigitsLocale(home / "data/zuvo/speech-models", "en-gb");
  PulseServer server;
  auto speech = listen({"--lang", "en_GB"}, server);
  server.play(kDigits, kRaw16k);
  expectCleanExit(*speech);

  auto results = ofType(speech->lines(), "result");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_NE(results[0]["transcript"].get<std::string>().find("three four"), std::string::npos)
      << results[0];
}

TEST_F(LiveDictation, ClosingStandardInputAbortsAfterSpeech) {
  PulseServer server;
  auto speech = listen({}, server);
  std::thread player([&] { server.play(kGoForward, kRaw16k); });
  bool heard = speech->readUntil([](const std::string& l) { return isType(l, "speechstart"); }, 10s);
  speech->closeInput();
  expectCleanExit(*speech);
  player.join();

  ASSERT_TRUE(heard);
  EXPECT_EQ(types(speech->lines()), (std::vector<std::string>{"start", "audiostart", "speechstart",
                                                              "error", "speechend", "audioend", "end"}));
  auto error = ofType(speech->lines(), "error").at(0);
  EXPECT_EQ(error["error"], "aborted");
  EXPECT_EQ(error["message"], "Recognition was aborted.");
}

// A model folder with a damaged file: the "network" error and the closing lines, status 0,
// and nothing on standard error, whichever file it is.
TEST_F(LiveDictation, ADamagedModelEndsTheRunWithTheNetworkError) {
  struct Case {
    const char* locale;
    const char* file;
    void (*damage)(std::string&);
  } cases[] = {
      {"en-gb", "en-us/mdef", [](std::string& b) { b.resize(b.size() / 2); }},
      {"en-au", "en-us/sendump", [](std::string& b) { b.resize(3000); }},
      {"en-in", "en-us/feat.params",
       [](std::string& b) { b.replace(b.find("-nfilt 25"), 9, "-nfilt -5"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    addDamagedEnUsLocale(home / "data/zuvo/speech-models", c.locale, c.file, c.damage);
    auto speech = start({"--lang", c.locale}, nullptr);
    expectCleanExit(*speech);
    EXPECT_EQ(types(speech->lines()), (std::vector<std::string>{"error", "audioend", "end"}));
    if (speech->lines().empty()) continue;
    json error = json::parse(speech->lines().at(0));
    EXPECT_EQ(error["error"], "network");
    EXPECT_EQ(error["message"], "Speech recognition is not available right now.");
  }
}

// A room's steady noise, by sox's white noise at a peak volume (-50, -40 and -30 dBFS; RMS
// about 10 dB lower), each level with its own server and run side by side: nothing said is no
// speech, whatever the level.
TEST_F(LiveDictation, SteadyNoiseWithNothingSaidIsNoSpeech) {
  const char* volumes[] = {"0.003", "0.01", "0.03"};
  struct Run {
    std::string noise;
    std::unique_ptr<PulseServer> server = std::make_unique<PulseServer>();
    std::unique_ptr<Process> speech;
    std::thread player;
  };
  std::vector<Run> runs(std::size(volumes));
  for (size_t i = 0; i < runs.size(); ++i) {
    runs[i].noise = home / ("noise-" + std::string(volumes[i]) + ".wav");
    makeNoise(runs[i].noise, 9.5, volumes[i]);
    runs[i].speech = listen({}, *runs[i].server);
    runs[i].player = std::thread([&run = runs[i]] { run.server->play(run.noise); });
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(std::string("white noise vol ") + volumes[i]);
    expectCleanExit(*runs[i].speech);
    runs[i].player.join();
    EXPECT_EQ(types(runs[i].speech->lines()),
              (std::vector<std::string>{"start", "audiostart", "error", "audioend", "end"}));
    auto errors = ofType(runs[i].speech->lines(), "error");
    if (!errors.empty()) {
      EXPECT_EQ(errors[0]["error"], "no-speech");
    }
  }
}

// Speech over the same noise at -40 dBFS, and speech 20 dB down, still give their words.
TEST_F(LiveDictation, SpeechOverNoiseAndQuietSpeechStillGiveFinals) {
  std::string noise = home / "noise.wav", loud = home / "over-noise.wav", quiet = home / "quiet.wav";
  tool({"/usr/bin/sox", "-t", "raw", "-r", "16000", "-c", "1", "-b", "16", "-e", "signed",
        test::kGoForward, home / "speech.wav", "pad", "1", "1"});
  makeNoise(noise, std::stod(tool({"/usr/bin/soxi", "-D", home / "speech.wav"})), "0.01");
  tool({"/usr/bin/sox", "-m", home / "speech.wav", noise, loud});
  tool({"/usr/bin/sox", home / "speech.wav", quiet, "vol", "0.1"});
  for (const auto& recording : {loud, quiet}) {
    SCOPED_TRACE(recording);
    PulseServer server;
    auto speech = listen({}, server);
    server.play(recording);
    expectCleanExit(*speech);
    auto results = ofType(speech->lines(), "result");
    ASSERT_EQ(results.size(), 1u) << speech->lines().size();
    EXPECT_NE(results[0]["transcript"].get<std::string>().find("forward"), std::string::npos)
        << results[0];
  }
}

// The microphone goes away after speech in a continuous run: the server stops, the source is
// removed, or the stream stops delivering. Each ends the run with "audio-capture".
TEST_F(LiveDictation, ALostMicrophoneEndsAContinuousRun) {
  speakPhrase("play some music", home / "phrase.wav");
  const char* ways[] = {"server stopped", "source removed", "stream starved"};
  for (const char* way : ways) {
    SCOPED_TRACE(way);
    PulseServer server;
    auto speech = listen({"--continuous"}, server);
    server.play(home / "phrase.wav");
    ASSERT_TRUE(speech->readUntil(isFinal, 15s));
    std::string how = way;
    if (how == "server stopped") server.stop();
    else if (how == "source removed") server.removeMicrophone();
    else server.freeze();
    expectCleanExit(*speech);
    server.thaw();
    expectLost(*speech);
  }
}

// A loaded machine: CPU hogs on every core beside a plain run over a recording that starts
// with speech. Not timed: the words must come, and no "no-speech" before them. The hogs end
// with the test, however it ends (killed when their objects go), and by themselves after a
// minute at the latest.
TEST_F(LiveDictation, ABusyMachineStillHearsARecordingThatStartsWithSpeech) {
  std::vector<std::unique_ptr<Process>> hogs;
  for (int i = 0; i < 6; ++i) {
    StartOptions options;
    options.endsWithTest = true;
    hogs.push_back(std::make_unique<Process>(
        std::vector<std::string>{"/usr/bin/timeout", "60", "/bin/sh", "-c", "while :; do :; done"},
        options));
  }
  PulseServer server;
  auto speech = listen({}, server);
  server.play(kGoForward, kRaw16k);
  EXPECT_EQ(speech->wait(60s), 0);
  hogs.clear();
  EXPECT_EQ(speech->err(), "");
  auto results = ofType(speech->lines(), "result");
  ASSERT_EQ(results.size(), 1u) << (speech->lines().empty() ? "" : speech->lines().back());
  EXPECT_NE(results[0]["transcript"].get<std::string>().find("forward"), std::string::npos)
      << results[0];
}

// The live rows on PipeWire (with wireplumber and pipewire-pulse), one server for all of them:
// a recording, stop, abort, a source removed mid-run, and then no microphone.
TEST_F(LiveDictation, OnPipeWire) {
  speakPhrase("play some music", home / "phrase.wav");
  PulseServer server(true, SoundServer::pipewire);
  {
    SCOPED_TRACE("a recording, then stop");
    auto speech = listen({"--continuous"}, server);
    server.play(home / "phrase.wav");
    ASSERT_TRUE(speech->readUntil(isFinal, 15s));
    speech->write("stop\n");
    expectCleanExit(*speech);
    EXPECT_EQ(types(speech->lines()),
              (std::vector<std::string>{"start", "audiostart", "speechstart", "result", "speechend",
                                        "audioend", "end"}));
    EXPECT_NE(ofType(speech->lines(), "result").at(0)["transcript"].get<std::string>().find("music"),
              std::string::npos);
  }
  {
    SCOPED_TRACE("abort");
    auto speech = listen({}, server);
    std::thread player([&] { server.play(kGoForward, kRaw16k); });
    bool heard = speech->readUntil([](const std::string& l) { return isType(l, "speechstart"); }, 10s);
    speech->write("abort\n");
    expectCleanExit(*speech);
    player.join();
    ASSERT_TRUE(heard);
    EXPECT_EQ(ofType(speech->lines(), "error").at(0)["error"], "aborted");
    EXPECT_EQ(types(speech->lines()).back(), "end");
  }
  {
    SCOPED_TRACE("the source removed mid-run");
    auto speech = listen({"--continuous"}, server);
    server.play(home / "phrase.wav");
    ASSERT_TRUE(speech->readUntil(isFinal, 15s));
    server.removeMicrophone();
    expectCleanExit(*speech);
    expectLost(*speech);
  }
  {
    SCOPED_TRACE("no microphone left");
    auto speech = start({}, &server);
    expectCleanExit(*speech);
    EXPECT_EQ(types(speech->lines()), (std::vector<std::string>{"error", "audioend", "end"}));
    EXPECT_EQ(json::parse(speech->lines().at(0))["message"], "No microphone is available.");
  }
}

// Runs that end before capture starts: an error, then the closing lines, and no "start".
struct EarlyEnd {
  std::string name;
  std::vector<std::string> args;
  std::string permission;
  enum { microphone, monitorOnly, noServer } audio;
  std::string error, message;
};

void PrintTo(const EarlyEnd& c, std::ostream* os) { *os << c.name; }

class LiveEarlyEnds : public LiveDictation, public ::testing::WithParamInterface<EarlyEnd> {};

TEST_P(LiveEarlyEnds, EndWithTheirErrorBeforeAnyStart) {
  const EarlyEnd& c = GetParam();
  answerPermission(c.permission);
  std::unique_ptr<PulseServer> server;
  if (c.audio != EarlyEnd::noServer)
    server = std::make_unique<PulseServer>(c.audio == EarlyEnd::microphone);
  auto speech = start(c.args, server.get());
  expectCleanExit(*speech);

  EXPECT_EQ(types(speech->lines()), (std::vector<std::string>{"error", "audioend", "end"}));
  json error = json::parse(speech->lines().at(0));
  EXPECT_EQ(error["error"], c.error);
  EXPECT_EQ(error["message"], c.message);
}

INSTANTIATE_TEST_SUITE_P(, LiveEarlyEnds,
                         ::testing::Values(EarlyEnd{"PermissionRefused",
                                                    {},
                                                    "denied",
                                                    EarlyEnd::microphone,
                                                    "not-allowed",
                                                    "Speech recognition permission was not granted."},
                                           EarlyEnd{"UnknownLanguage",
                                                    {"--lang", "xx-YY"},
                                                    "granted",
                                                    EarlyEnd::microphone,
                                                    "language-not-supported",
                                                    "No speech recogniser for xx-YY."},
                                           EarlyEnd{"NoServer",
                                                    {},
                                                    "granted",
                                                    EarlyEnd::noServer,
                                                    "audio-capture",
                                                    "No microphone is available."},
                                           EarlyEnd{"OnlyTheSpeakersMonitor",
                                                    {},
                                                    "granted",
                                                    EarlyEnd::monitorOnly,
                                                    "audio-capture",
                                                    "No microphone is available."}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zuvo::test
