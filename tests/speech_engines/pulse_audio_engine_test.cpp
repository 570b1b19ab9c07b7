// The PulseAudio microphone against private servers: what it reports with and without a
// microphone, what the capture thread hands to the tap, and PulseAudio's own words when
// capture can't start.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/speech/pulse/audio_engine.h"
#include "pulse_server.h"
#include "recordings.h"

namespace zuvo::platform {
namespace {

using namespace std::chrono_literals;

TEST(PulseAudioEngine, NoServerMeansNoMicrophone) {
  test::TempDir nowhere;
  test::ScopedEnv client("PULSE_SERVER", "unix:" + nowhere / "native");
  PulseAudioEngine engine("engine test");
  EXPECT_EQ(engine.inputFormat().channelCount, 0u);
}

// A server that takes the connection and never answers: the run must not wait for it.
TEST(PulseAudioEngine, AServerThatNeverAnswersMeansNoMicrophone) {
  test::TempDir folder;
  std::string path = folder / "native";
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  test::ScopedEnv client({{"PULSE_SERVER", "unix:" + path}, {"HOME", folder.path()}});
  PulseAudioEngine engine("engine test");
  auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(engine.inputFormat().channelCount, 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 15s);
  close(listener);
}

// With nothing to record from, a server offers the monitor of its output as the default
// source; that is the speakers, not a microphone.
TEST(PulseAudioEngine, AMonitorOfTheOutputIsNoMicrophone) {
  test::PulseServer server(/*microphone=*/false);
  test::ScopedEnv client(server.clientEnv());
  PulseAudioEngine engine("engine test");
  EXPECT_EQ(engine.inputFormat().channelCount, 0u);
}

TEST(PulseAudioEngine, CapturesWhatIsPlayedInBuffersOf1024Frames) {
  test::PulseServer server;
  test::ScopedEnv client(server.clientEnv());
  PulseAudioEngine engine("engine test");
  AudioFormat format = engine.inputFormat();
  EXPECT_EQ(format.channelCount, 1u);
  EXPECT_EQ(format.sampleRate, 16000);

  std::mutex mutex;
  std::vector<AudioBuffer> captured;
  engine.installTap(1024, format, [&](const AudioBuffer& buffer) {
    std::lock_guard lock(mutex);
    captured.push_back(buffer);
  });
  engine.prepare();
  EXPECT_FALSE(engine.isRunning());
  ASSERT_TRUE(engine.start());
  EXPECT_TRUE(engine.isRunning());
  ASSERT_TRUE(server.waitForCapture("engine test", 10s));
  server.play(test::kGoForward, {"--raw", "--rate=16000", "--channels=1", "--format=s16le"});
  engine.stop();
  EXPECT_FALSE(engine.isRunning());
  engine.removeTap();

  std::lock_guard lock(mutex);
  // The recording lasts 2.8 s: about 43 buffers, and some before and after it.
  EXPECT_GE(captured.size(), 40u);
  int loudest = 0;
  for (const auto& buffer : captured) {
    EXPECT_EQ(buffer.frameCount(), 1024u);
    EXPECT_EQ(buffer.channelCount, 1u);
    EXPECT_EQ(buffer.sampleRate, 16000);
    for (auto s : buffer.samples) loudest = std::max(loudest, std::abs(int{s}));
  }
  EXPECT_GT(loudest, 1000);  // speech, not the silence of an idle output
  size_t seen = captured.size();
  mutex.unlock();
  std::this_thread::sleep_for(200ms);
  mutex.lock();
  EXPECT_EQ(captured.size(), seen);  // nothing after stop
}

TEST(PulseAudioEngine, AFailedStartGivesPulseAudiosOwnDescription) {
  test::PulseServer server;
  test::ScopedEnv client(server.clientEnv());
  PulseAudioEngine engine("engine test");
  ASSERT_EQ(engine.inputFormat().channelCount, 1u);
  server.stop();
  engine.installTap(1024, {1, 16000}, [](const AudioBuffer&) {});
  auto started = engine.start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().words, "Connection refused");
  EXPECT_FALSE(engine.isRunning());
}

}  // namespace
}  // namespace zuvo::platform
