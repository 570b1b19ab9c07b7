// Whole dictation runs on fakes: what the host reads, line by line, for each way a run goes.

#include <gtest/gtest.h>

#include "dictation.h"

namespace zuvo::test {
namespace {

using speech::Options;
using speech::Session;

// The line for a final "hello world" whose word confidences 0.5 and 1.0 average to 0.75.
const char* const kHelloWorld =
    R"({"type":"result","transcript":"hello world","final":true,"confidence":0.75})";

TEST(Dictation, PlainRunEndsAfterTheFirstFinalResult) {
  Dictation d;
  d.start();
  // Right after start, only start and audiostart are written; speech has not begun.
  EXPECT_EQ(d.lines(), events({kStart, kAudioStart}));
  d.partial("hello");
  d.partial("hello world");
  // 1.6 s with no changed partial is the pause that ends the segment's audio.
  d.after(1.6);
  // The pause ended the segment's audio; the recogniser now answers with its final text.
  EXPECT_EQ(d.task()->request->endAudioCalls(), 1);
  d.final("hello world", {0.5f, 1.0f});

  // speechstart comes with the first non-empty partial; without interim, no partial result is
  // written.
  EXPECT_EQ(d.lines(),
            events({kStart, kAudioStart, kSpeechStart, kHelloWorld, kSpeechEnd, kAudioEnd, kEnd}));
  EXPECT_EQ(d.exits(), 1);
  EXPECT_EQ(d.segments(), 1u);
  // Finishing stops the engine, removes the tap and cancels the task, once each.
  EXPECT_EQ(d.engine.stops, 1);
  EXPECT_EQ(d.engine.tapsRemoved, 1);
  EXPECT_TRUE(d.task()->cancelled());
  // The exact bytes of a fixed line, as the host reads them.
  EXPECT_EQ(d.raw()[1], R"({"type":"audiostart"})");
}

TEST(Dictation, InterimResultsComeAfterSpeechstartForEachChangedPartial) {
  Dictation d(Options{.interim = true});
  d.start();
  d.partial("hello");  // speechstart comes in this same callback, before its result
  d.partial("hello world");
  d.final("hello world");
  EXPECT_EQ(d.lines(),
            events({kStart, kAudioStart, kSpeechStart,
                    R"({"type":"result","transcript":"hello","final":false,"confidence":0})",
                    R"({"type":"result","transcript":"hello world","final":false,"confidence":0})",
                    kHelloWorld, kSpeechEnd, kAudioEnd, kEnd}));
  // An interim confidence is the integer 0, not a fraction.
  EXPECT_NE(d.raw()[3].find(R"("confidence":0})"), std::string::npos);
}

TEST(Dictation, ContinuousRunStartsAFreshSegmentAfterEachFinalUntilStop) {
  Dictation d(Options{.continuous = true});
  d.start();
  d.partial("one");
  d.final("one", {1.0f});
  // In continuous mode a final opens a second segment with a new request instead of ending the
  // run.
  ASSERT_EQ(d.segments(), 2u);
  EXPECT_NE(d.service.tasks()[0]->request, d.task()->request);
  d.partial("two");
  d.control(&Session::stop);
  // stop with text pending ends the segment's audio and waits for its final result.
  EXPECT_EQ(d.task()->request->endAudioCalls(), 1);
  // Still running: the run waits for the second segment's final.
  EXPECT_EQ(d.exits(), 0);
  d.final("two", {0.5f});
  // speechstart is written once for the whole run, and speechend once at its end.
  EXPECT_EQ(d.lines(), events({kStart, kAudioStart, kSpeechStart,
                               R"({"type":"result","transcript":"one","final":true,"confidence":1})",
                               R"({"type":"result","transcript":"two","final":true,"confidence":0.5})",
                               kSpeechEnd, kAudioEnd, kEnd}));
  // No third segment is opened after the stop.
  EXPECT_EQ(d.segments(), 2u);
}

TEST(Dictation, NothingSaidEndsWithNoSpeechAfterEightSeconds) {
  Dictation d;
  d.start();
  d.partial("");  // an empty transcript is not speech
  // Eight seconds less 1 ns: the no-speech bound is not yet reached.
  d.after(std::chrono::nanoseconds(7'999'999'999));
  EXPECT_EQ(d.exits(), 0);
  d.after(std::chrono::nanoseconds(1));
  // At exactly 8 s comes no-speech; since speech never started, no speechstart or speechend is
  // written.
  EXPECT_EQ(d.lines(),
            events({kStart, kAudioStart,
                    R"({"type":"error","error":"no-speech","message":"No speech was detected."})",
                    kAudioEnd, kEnd}));
}

TEST(Dictation, FirstSpeechDisarmsTheNoSpeechTimerForGood) {
  Dictation d;
  d.start();
  d.partial("hi");
  d.after(30.0);  // the pause has ended the audio; the recogniser has not answered yet
  // Well past 8 s, no no-speech error once speech has begun.
  EXPECT_EQ(d.lines(), events({kStart, kAudioStart, kSpeechStart}));
  EXPECT_EQ(d.exits(), 0);
}

TEST(Dictation, AbortAfterSpeakingCancelsAndReportsAborted) {
  Dictation d(Options{.interim = true});
  d.start();
  d.partial("hello");
  d.control(&Session::abort);
  EXPECT_EQ(d.lines(), events({kStart, kAudioStart, kSpeechStart,
                               R"({"type":"result","transcript":"hello","final":false,"confidence":0})",
                               kAborted, kSpeechEnd, kAudioEnd, kEnd}));
  EXPECT_TRUE(d.task()->cancelled());
  // Nothing more once finished: not a second end, not a late result, not the pause timer.
  d.control(&Session::abort);
  d.control(&Session::stop);
  d.after(10.0);
  // Still the eight lines written by the first abort.
  EXPECT_EQ(d.lines().size(), 8u);
  EXPECT_EQ(d.exits(), 1);
}

TEST(Dictation, RefusedPermissionEndsBeforeCapture) {
  for (auto status : {AuthorizationStatus::denied, AuthorizationStatus::restricted,
                      AuthorizationStatus::notDetermined}) {
    Dictation d;
    // run alone leaves the permission question open; the test answers it below.
    d.session->run();
    d.answer(status);
    // Every refusal, an undetermined status included, writes not-allowed without start or
    // audiostart, yet audioend and end still follow.
    EXPECT_EQ(d.lines(), events({R"({"type":"error","error":"not-allowed",)"
                                 R"("message":"Speech recognition permission was not granted."})",
                                 kAudioEnd, kEnd}));
    // The engine is never prepared when permission is refused.
    EXPECT_EQ(d.engine.prepared, 0);
    EXPECT_EQ(d.exits(), 1);
  }
}

TEST(Dictation, ControlWordsWhileWaitingForPermissionEndTheRunThere) {
  {
    Dictation d;
    d.session->run();
    d.control(&Session::stop);
    // A stop before permission is answered writes only audioend and end.
    EXPECT_EQ(d.lines(), events({kAudioEnd, kEnd}));
    d.answer(AuthorizationStatus::authorized);  // too late: the run has ended
    EXPECT_EQ(d.lines(), events({kAudioEnd, kEnd}));
    EXPECT_EQ(d.engine.prepared, 0);
    EXPECT_EQ(d.segments(), 0u);
  }
  {
    Dictation d;
    d.session->run();
    d.control(&Session::abort);
    // An abort adds aborted ahead of the same two lines.
    EXPECT_EQ(d.lines(), events({kAborted, kAudioEnd, kEnd}));
    EXPECT_EQ(d.engine.stops, 0);  // it never ran
    EXPECT_EQ(d.engine.tapsRemoved, 0);
  }
}

TEST(Dictation, StopWithNothingHeardEndsAtOnce) {
  Dictation d;
  d.start();
  d.control(&Session::stop);
  // Nothing was heard, so neither speechstart nor speechend appears.
  EXPECT_EQ(d.lines(), events({kStart, kAudioStart, kAudioEnd, kEnd}));
  EXPECT_EQ(d.engine.stops, 1);
}

TEST(Dictation, StopWithPendingTextAndAnErrorAnswerKeepsTheText) {
  Dictation d;
  d.start();
  d.partial("hold on");
  d.control(&Session::stop);
  // An error while waiting after stop writes no error line: the pending text becomes the final
  // result with confidence 0.
  d.error("The recogniser went away.");
  EXPECT_EQ(d.lines(), events({kStart, kAudioStart, kSpeechStart,
                               R"({"type":"result","transcript":"hold on","final":true,"confidence":0})",
                               kSpeechEnd, kAudioEnd, kEnd}));
}

// Repeats of the same partial neither write nor push back the pause: the audio ends 1.6 s
// after the last change, however many repeats arrive.
TEST(Segments, RepeatedPartialsWriteOnceAndTheAudioEndsAfterThePauseSinceTheLastChange) {
  Dictation d(Options{.interim = true});
  d.start();
  auto request = d.task()->request;
  d.partial("hi");  // t = 0
  d.after(1.0);
  d.partial("hi there");  // t = 1.0: a change
  d.after(0.5);
  d.partial("hi there");  // t = 1.5, 2.0: repeats
  d.after(0.5);
  d.partial("hi there");
  d.after(std::chrono::nanoseconds(599'999'999));  // t = 2.6 less 1 ns
  // The pause counts from the last change at t = 1.0, so the audio ends at 2.6 s, not 1.6 s after
  // the repeat at t = 2.0.
  EXPECT_EQ(request->endAudioCalls(), 0);
  d.after(std::chrono::nanoseconds(1));
  EXPECT_EQ(request->endAudioCalls(), 1);
  d.after(5.0);
  EXPECT_EQ(request->endAudioCalls(), 1);  // one-shot
  // The repeats write no lines of their own.
  EXPECT_EQ(d.lines(),
            events({kStart, kAudioStart, kSpeechStart,
                    R"({"type":"result","transcript":"hi","final":false,"confidence":0})",
                    R"({"type":"result","transcript":"hi there","final":false,"confidence":0})"}));
}

TEST(Segments, CanonicallyEquivalentPartialsCountAsTheSame) {
  Dictation d(Options{.interim = true});
  d.start();
  d.partial("caf\u00e9");  // precomposed
  d.after(1.0);
  d.partial("cafe\u0301");  // e and a combining acute accent
  d.after(0.6);
  // 0.6 s after the second spelling but 1.6 s after the first: the second did not restart the
  // pause.
  EXPECT_EQ(d.task()->request->endAudioCalls(), 1);
  // Only the first spelling is written.
  EXPECT_EQ(d.lines(),
            events({kStart, kAudioStart, kSpeechStart,
                    R"({"type":"result","transcript":"café","final":false,"confidence":0})"}));
}

TEST(Segments, WithoutInterimNoPartialIsWrittenButThePauseStillEndsTheAudio) {
  Dictation d;
  d.start();
  d.partial("quiet");
  d.after(1.6);
  // The pause ends the audio whether or not partials are written.
  EXPECT_EQ(d.task()->request->endAudioCalls(), 1);
  EXPECT_EQ(d.lines(), events({kStart, kAudioStart, kSpeechStart}));
}

TEST(Segments, AnEmptyFinalWritesNoResult) {
  {
    Dictation d;
    d.start();
    d.partial("uh");
    d.final("");
    // "uh" started speech, so speechend is written, but the empty final adds no result line.
    EXPECT_EQ(d.lines(), events({kStart, kAudioStart, kSpeechStart, kSpeechEnd, kAudioEnd, kEnd}));
  }
  {
    Dictation d(Options{.continuous = true});
    d.start();
    // With no speech at all, an empty final in continuous mode just opens the next segment.
    d.final("");
    EXPECT_EQ(d.segments(), 2u);  // the next segment, silently
    EXPECT_EQ(d.lines(), events({kStart, kAudioStart}));
    EXPECT_EQ(d.exits(), 0);
  }
}

TEST(Segments, AnErrorAfterPartialTextClosesTheSegmentWithThatTextAndNoConfidence) {
  Dictation d;
  d.start();
  d.partial("almost");
  d.error("Recognition failed.");
  // No error line is written; the text stands as a final result with confidence 0.
  EXPECT_EQ(d.lines(), events({kStart, kAudioStart, kSpeechStart,
                               R"({"type":"result","transcript":"almost","final":true,"confidence":0})",
                               kSpeechEnd, kAudioEnd, kEnd}));
}

TEST(Segments, APartialAndAnErrorInOneCallbackKeepThePartial) {
  Dictation d;
  d.start();
  // A single callback carries both a partial and an error: the partial is taken first, then the
  // error closes it.
  d.task()->deliver(RecognitionResult{false, "so far", {}}, RecognitionError{"Lost."});
  d.loop.runUntilIdle();
  EXPECT_EQ(d.lines(), events({kStart, kAudioStart, kSpeechStart,
                               R"({"type":"result","transcript":"so far","final":true,"confidence":0})",
                               kSpeechEnd, kAudioEnd, kEnd}));
}

TEST(Segments, AFinalResultOutweighsAnErrorInTheSameCallback) {
  Dictation d;
  d.start();
  // With a final result present, the error in the same callback writes nothing.
  d.task()->deliver(RecognitionResult{true, "hello world", {0.5f, 1.0f}}, RecognitionError{"x"});
  d.loop.runUntilIdle();
  EXPECT_EQ(d.lines(),
            events({kStart, kAudioStart, kSpeechStart, kHelloWorld, kSpeechEnd, kAudioEnd, kEnd}));
}

TEST(Segments, AnErrorBeforeSpeechIsNoSpeechWithTheRecognisersMessage) {
  Dictation d;
  d.start();
  // Before any speech, an error is reported as no-speech but keeps the recogniser's own message.
  d.error("The acoustic model could not be read.");
  EXPECT_EQ(d.lines(), events({kStart, kAudioStart,
                               R"({"type":"error","error":"no-speech",)"
                               R"("message":"The acoustic model could not be read."})",
                               kAudioEnd, kEnd}));
}

TEST(Segments, AnErrorAfterSpeechWithNothingPendingEndsOrGoesOnQuietly) {
  {
    Dictation d(Options{.continuous = true});
    d.start();
    d.partial("one");
    d.final("one", {1.0f});
    // After a final nothing is pending, so in continuous mode the error quietly opens a third
    // segment.
    d.error("Timed out.");
    EXPECT_EQ(d.segments(), 3u);
    EXPECT_EQ(d.exits(), 0);
    d.partial("two");
    d.final("two", {1.0f});
    EXPECT_EQ(d.lines(),
              events({kStart, kAudioStart, kSpeechStart,
                      R"({"type":"result","transcript":"one","final":true,"confidence":1})",
                      R"({"type":"result","transcript":"two","final":true,"confidence":1})"}));
  }
  {
    // The recogniser took back what it had heard: nothing pends, and without continuous the
    // run ends without a result and without an error.
    Dictation d;
    d.start();
    d.partial("hm");
    d.partial("");
    d.error("Timed out.");
    // speechend is still written, because "hm" started speech.
    EXPECT_EQ(d.lines(), events({kStart, kAudioStart, kSpeechStart, kSpeechEnd, kAudioEnd, kEnd}));
  }
}

TEST(Segments, ACallbackWithNeitherResultNorErrorChangesNothing) {
  Dictation d;
  d.start();
  d.partial("hm");
  // A callback with neither part must not count as a change, so the pause is not pushed back.
  d.task()->deliver(std::nullopt, std::nullopt);
  d.loop.runUntilIdle();
  EXPECT_EQ(d.lines(), events({kStart, kAudioStart, kSpeechStart}));
  d.after(1.6);  // the pause still counts from "hm"
  EXPECT_EQ(d.task()->request->endAudioCalls(), 1);
}

TEST(Segments, StopBetweenSegmentsOfAContinuousRunEndsAtOnce) {
  Dictation d(Options{.continuous = true});
  d.start();
  d.partial("one");
  d.final("one", {1.0f});
  d.control(&Session::stop);  // the new segment has no text yet
  // With no text in the new segment, the run ends at once without waiting for a final.
  EXPECT_EQ(d.lines(), events({kStart, kAudioStart, kSpeechStart,
                               R"({"type":"result","transcript":"one","final":true,"confidence":1})",
                               kSpeechEnd, kAudioEnd, kEnd}));
}

TEST(Segments, LateCallbacksOfAnEarlierRequestAreIgnored) {
  Dictation d(Options{.interim = true, .continuous = true});
  d.start();
  auto first = d.task();
  d.partial("one");
  d.final("one", {1.0f});
  ASSERT_EQ(d.segments(), 2u);
  // The first task keeps calling back after its segment closed; none of this reaches the output or
  // ends the run.
  first->partial("one more");
  first->final("one more", {1.0f});
  first->error("late");
  d.loop.runUntilIdle();
  EXPECT_EQ(d.lines(), events({kStart, kAudioStart, kSpeechStart,
                               R"({"type":"result","transcript":"one","final":false,"confidence":0})",
                               R"({"type":"result","transcript":"one","final":true,"confidence":1})"}));
  EXPECT_EQ(d.exits(), 0);
}

TEST(Segments, EachRequestAsksForPartialsOnDeviceAndPunctuation) {
  for (bool onDevice : {true, false}) {
    Dictation d(Options{.continuous = true});
    d.service.onDevice = onDevice;
    d.start();
    // The empty final opens a second request, so both requests of the run are checked.
    d.final("");
    for (const auto& task : d.service.tasks()) {
      EXPECT_TRUE(task->request->shouldReportPartialResults);
      EXPECT_EQ(task->request->requiresOnDeviceRecognition, onDevice);
      EXPECT_TRUE(task->request->addsPunctuation);
    }
  }
}

TEST(Segments, ConfidenceIsTheMeanOfSinglePrecisionWordConfidences) {
  using platform::RecognitionResult;
  // (0.5 + 1.0) / 2 = 0.75.
  EXPECT_EQ(speech::confidence(RecognitionResult{true, "a b", {0.5f, 1.0f}}), 0.75);
  // With no word confidences the result is 0.
  EXPECT_EQ(speech::confidence(RecognitionResult{true, "a", {}}), 0.0);
  // Summed as floats: 0.1f + 0.2f rounds to a float before the division.
  EXPECT_EQ(speech::confidence(RecognitionResult{true, "a b", {0.1f, 0.2f}}),
            static_cast<double>(0.1f + 0.2f) / 2);
  // It must not equal the mean of the two values widened to double before summing.
  EXPECT_NE(speech::confidence(RecognitionResult{true, "a b", {0.1f, 0.2f}}),
            (static_cast<double>(0.1f) + static_cast<double>(0.2f)) / 2);
}

TEST(Segments, AFinalWithoutWordsHasConfidenceZero) {
  Dictation d;
  d.start();
  d.final("mm", {});
  // The fourth line, after start, audiostart and speechstart.
  EXPECT_EQ(d.lines()[3],
            events({R"({"type":"result","transcript":"mm","final":true,"confidence":0})"})[0]);
}

TEST(Segments, TheTapFeedsTheCurrentRequestOnly) {
  Dictation d(Options{.continuous = true});
  d.start();
  // The tap is installed for 1024 frames per buffer, in one channel.
  EXPECT_EQ(d.engine.tapFrames, 1024u);
  EXPECT_EQ(d.engine.tapFormat.channelCount, 1u);
  auto first = d.task()->request;
  EXPECT_TRUE(d.engine.capture());
  d.after(1.6);  // nothing pending: the pause timer was never armed
  d.final("");
  auto second = d.task()->request;
  EXPECT_TRUE(d.engine.capture());
  EXPECT_TRUE(d.engine.capture());
  // Each capture goes only to the request that was current when it was taken.
  EXPECT_EQ(first->appended(), 1);
  EXPECT_EQ(second->appended(), 2);
  d.control(&Session::stop);
  EXPECT_FALSE(d.engine.hasTap());  // removed after the engine stopped
}

// The checks of a run's start, in their order, and what each failure writes. None of them
// writes "start".
struct StartFailure {
  // Label for the trace of a failing case.
  const char* name;
  // Breaks one check before the run starts.
  std::function<void(Dictation&)> setUp;
  // Value of the lang option for the run.
  const char* lang;
  // The single error line expected ahead of audioend and end.
  const char* error;
};

TEST(SessionStart, EachFailedCheckEndsTheRunWithItsOwnError) {
  const StartFailure cases[] = {
      {"no recogniser for the language", [](Dictation&) {}, "xx_YY",
       R"({"type":"error","error":"language-not-supported","message":"No speech recogniser for xx_YY."})"},
      {"no default recogniser", [](Dictation& d) { d.service.defaultLocale.reset(); }, "",
       R"({"type":"error","error":"language-not-supported","message":"No speech recogniser for ."})"},
      {"recogniser unavailable", [](Dictation& d) { d.service.available = false; }, "",
       R"({"type":"error","error":"network","message":"Speech recognition is not available right now."})"},
      {"no input channel",
       [](Dictation& d) {
         // Zero input channels at 48000 Hz.
         d.engine.format = {0, 48000};
       },
       "en_US", R"({"type":"error","error":"audio-capture","message":"No microphone is available."})"},
      {"no sample rate",
       [](Dictation& d) {
         // Two channels but a sample rate of 0.
         d.engine.format = {2, 0};
       },
       "", R"({"type":"error","error":"audio-capture","message":"No microphone is available."})"},
      {"a negative sample rate",
       [](Dictation& d) {
         // A negative sample rate is refused just as zero is.
         d.engine.format = {1, -8000};
       },
       "", R"({"type":"error","error":"audio-capture","message":"No microphone is available."})"},
      {"the engine fails to start",
       [](Dictation& d) { d.engine.startFailure = "Connection refused by the sound server."; }, "",
       R"({"type":"error","error":"audio-capture","message":"Connection refused by the sound server."})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Dictation d(Options{.lang = c.lang});
    c.setUp(d);
    d.start();
    // Neither start nor audiostart: only the error, audioend and end.
    EXPECT_EQ(d.lines(), events({c.error, kAudioEnd, kEnd}));
    EXPECT_EQ(d.segments(), 0u);
    // The engine never ran, so finish neither stops it nor removes the tap.
    EXPECT_EQ(d.engine.stops, 0);
    EXPECT_EQ(d.engine.tapsRemoved, 0);
    EXPECT_EQ(d.exits(), 1);
    d.after(10.0);  // no timer of the run is left to fire
    // Still exactly the three lines written at start.
    EXPECT_EQ(d.lines().size(), 3u);
  }
}

TEST(SessionStart, TheEngineIsPreparedAndStartedOnceChecksPass) {
  Dictation d(Options{.lang = "en_US"});
  d.start();
  EXPECT_EQ(d.engine.prepared, 1);
  EXPECT_TRUE(d.engine.isRunning());
  EXPECT_EQ(d.task()->request != nullptr, true);
  // The service is asked for en-US: the option's underscore was turned into a hyphen.
  EXPECT_EQ(d.service.asked(), std::vector<std::string>{"en-US"});
}

TEST(SessionEnd, FailReportsAtMostOneError) {
  Dictation d;
  d.start();
  // Only the first fail writes a line; the later fail and abort calls add nothing.
  d.session->fail("network", "first");
  d.session->fail("network", "second");
  d.session->abort();
  EXPECT_EQ(d.lines(),
            events({kStart, kAudioStart, R"({"type":"error","error":"network","message":"first"})",
                    kAudioEnd, kEnd}));
  // The run ended once, despite three calls that could end it.
  EXPECT_EQ(d.exits(), 1);
}

TEST(SessionEnd, TextThatIsNotUtf8IsRepairedRatherThanDropped) {
  Dictation d;
  d.start();
  // \xe9 on its own is not valid UTF-8; it is replaced with U+FFFD and the line is still written.
  d.final("caf\xe9", {1.0f});
  EXPECT_EQ(d.lines()[3],
            events({R"({"type":"result","transcript":"caf\ufffd","final":true,"confidence":1})"})[0]);
}

}  // namespace
}  // namespace zuvo::test
