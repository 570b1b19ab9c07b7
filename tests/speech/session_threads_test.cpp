// Runs as the program does: the loop on one thread, while permission, recognition results and
// captured audio come from others. The orderings that matter are forced with `settle`, never
// with sleeping.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "dictation.h"
#include "speech/control_reader.h"

namespace zuvo::test {
namespace {

using speech::Options;

// Returns once the loop has run every block submitted before this call.
void settle(platform::RunLoop& loop) {
  std::promise<void> done;
  loop.async([&] { done.set_value(); });
  done.get_future().wait();
}

// The host keeps standard input open until "end"; one that writes "stop" and closes it at
// once gets "aborted", since the end of input is queued right behind "stop", before the
// recogniser's final answer can reach the loop.
TEST(DictationThreads, StopThenEndOfInputWithAPartialPendingEndsAborted) {
  Dictation d(Options{});
  d.service.autoAnswer = AuthorizationStatus::authorized;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread reader = speech::startControlReader(fds[0], d.session, d.loop);
  // The answer comes at once, so beginning is queued before anything the host thread waits on.
  d.session->run();

  std::thread host([&] {
    settle(d.loop);  // permission answered, capture started, first segment open
    auto task = d.task();
    task->partial("hello");
    settle(d.loop);
    (void)!write(fds[1], "stop\n", 5);
    close(fds[1]);
    reader.join();  // "stop" and the end of input are both queued now
    task->final("hello", {1.0f});
  });
  d.loop.run();
  host.join();
  close(fds[0]);

  EXPECT_EQ(d.lines(),
            events({kStart, kAudioStart, kSpeechStart, kAborted, kSpeechEnd, kAudioEnd, kEnd}));
  EXPECT_EQ(d.task()->request->endAudioCalls(), 1);  // "stop" did end the audio
  EXPECT_EQ(d.exits(), 1);
}

// The tap reads the current request on the capture thread while the loop replaces it at each
// segment: every buffer captured once a segment is open lands in exactly one request.
TEST(DictationThreads, CapturedAudioReachesTheCurrentRequestWhileSegmentsTurnOver) {
  Dictation d(Options{.continuous = true});
  std::atomic<bool> done{false};
  // Buffers captured before the first segment opened have no request to go to.
  std::atomic<int> captured{0}, early{0};
  std::thread capture([&] {
    while (!done) {
      bool segmentOpen = d.segments() > 0;
      if (d.engine.capture()) {
        ++(segmentOpen ? captured : early);
      } else {
        std::this_thread::yield();
      }
    }
  });

  const int kSegments = 20;
  std::thread host([&] {
    d.service.answer(AuthorizationStatus::authorized);  // from a thread of its own
    settle(d.loop);
    for (int i = 0; i < kSegments; ++i) {
      auto task = d.task();
      // The tap has moved on to this segment's request by itself.
      while (task->request->appended() == 0) std::this_thread::yield();
      task->partial("word");
      task->final("word", {1.0f});
      settle(d.loop);  // the next segment has started
    }
    d.loop.async([&] { d.session->stop(); });
  });
  d.session->run();
  d.loop.run();
  host.join();
  done = true;
  capture.join();

  auto lines = d.lines();
  ASSERT_EQ(lines.size(), 3u + kSegments + 3u);
  EXPECT_EQ(lines.back(), events({kEnd})[0]);
  EXPECT_EQ(d.segments(), static_cast<std::size_t>(kSegments + 1));
  int appended = 0;
  for (const auto& task : d.service.tasks()) appended += task->request->appended();
  EXPECT_GE(appended, captured.load());
  EXPECT_LE(appended, captured.load() + early.load());

  EXPECT_FALSE(d.engine.isRunning());
}

}  // namespace
}  // namespace zuvo::test
