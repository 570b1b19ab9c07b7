// What the microphone and a slow recogniser do to a run: audio heard while a segment's final
// result is on its way, a microphone that goes away, and a recogniser that falls behind.

#include <gtest/gtest.h>

#include "dictation.h"

namespace zuvo::test {
namespace {

using speech::Options;
using speech::Session;

const char* const kLost =
    R"({"type":"error","error":"audio-capture","message":"The microphone was lost."})";

TEST(SegmentAudio, WhatIsCapturedWhileAFinalIsLateGoesToTheNextSegment) {
  Dictation d(Options{.continuous = true});
  d.start();
  auto first = d.task()->request;
  ASSERT_TRUE(d.engine.capture());
  d.partial("one");
  d.after(1.6);  // the pause: the first segment's audio ends here
  ASSERT_EQ(first->endAudioCalls(), 1);
  // The user goes on speaking while the recogniser takes 3.7 s over the final result.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(d.engine.capture());
  d.after(3.7);
  d.final("one", {1.0f});
  ASSERT_EQ(d.segments(), 2u);
  auto second = d.task()->request;
  EXPECT_EQ(first->appended(), 1);
  EXPECT_EQ(second->appended(), 3);  // in the order captured, before anything later
  ASSERT_TRUE(d.engine.capture());
  EXPECT_EQ(second->appended(), 4);
}

TEST(SegmentAudio, ARecognitionErrorAlsoHandsTheHeldAudioOn) {
  Dictation d(Options{.continuous = true});
  d.start();
  d.partial("one");
  d.final("one", {1.0f});
  d.partial("two");
  d.after(1.6);
  ASSERT_TRUE(d.engine.capture());
  d.error("the recogniser failed");  // closes "two" with confidence 0, then a new segment
  EXPECT_EQ(d.segments(), 3u);
  EXPECT_EQ(d.task()->request->appended(), 1);
}

// The microphone goes away at each point of a run: the error, after whatever the recogniser
// still owes.
TEST(LostMicrophone, EndsTheRunWithAudioCaptureAfterWhatWasHeard) {
  {
    SCOPED_TRACE("before speech");
    Dictation d(Options{.continuous = true});
    d.start();
    d.engine.lose();
    d.loop.runUntilIdle();
    EXPECT_EQ(d.lines(), events({kStart, kAudioStart, kLost, kAudioEnd, kEnd}));
    EXPECT_EQ(d.engine.stops, 1);
  }
  {
    SCOPED_TRACE("with a partial transcript pending");
    Dictation d(Options{.continuous = true});
    d.start();
    d.partial("hello");
    d.engine.lose();
    d.loop.runUntilIdle();
    EXPECT_EQ(d.task()->request->endAudioCalls(), 1);
    EXPECT_EQ(d.exits(), 0);
    d.final("hello", {0.5f});
    EXPECT_EQ(d.lines(),
              events({kStart, kAudioStart, kSpeechStart,
                      R"({"type":"result","transcript":"hello","final":true,"confidence":0.5})", kLost,
                      kSpeechEnd, kAudioEnd, kEnd}));
    EXPECT_EQ(d.segments(), 1u);
  }
  {
    SCOPED_TRACE("between a final and the next words");
    Dictation d(Options{.continuous = true});
    d.start();
    d.partial("hello");
    d.final("hello", {0.5f});
    d.engine.lose();
    d.loop.runUntilIdle();
    EXPECT_EQ(d.lines(),
              events({kStart, kAudioStart, kSpeechStart,
                      R"({"type":"result","transcript":"hello","final":true,"confidence":0.5})", kLost,
                      kSpeechEnd, kAudioEnd, kEnd}));
  }
  {
    SCOPED_TRACE("after stop, waiting for the final");
    Dictation d;
    d.start();
    d.partial("hello");
    d.control(&Session::stop);
    d.engine.lose();
    d.loop.runUntilIdle();
    d.final("hello", {0.5f});
    EXPECT_EQ(d.lines(),
              events({kStart, kAudioStart, kSpeechStart,
                      R"({"type":"result","transcript":"hello","final":true,"confidence":0.5})",
                      kSpeechEnd, kAudioEnd, kEnd}));
  }
}

TEST(LostMicrophone, AnAbortAfterTheLossIsTheOneError) {
  Dictation d;
  d.start();
  d.partial("hello");
  d.engine.lose();
  d.control(&Session::abort);
  EXPECT_EQ(d.lines(),
            events({kStart, kAudioStart, kSpeechStart, kAborted, kSpeechEnd, kAudioEnd, kEnd}));
}

// Under load the recogniser hears the audio later than the microphone takes it: the bounds
// count audio heard.
TEST(AudioTime, NoSpeechWaitsForTheRecogniserToHearEightSeconds) {
  Dictation d;
  d.start();
  d.task()->request->fallBehind(3);
  d.after(8);
  EXPECT_EQ(d.exits(), 0);  // it has heard 5 s
  d.after(2.9);
  EXPECT_EQ(d.exits(), 0);
  d.task()->request->fallBehind(0);  // caught up
  d.after(0.1);
  EXPECT_EQ(d.lines(),
            events({kStart, kAudioStart,
                    R"({"type":"error","error":"no-speech","message":"No speech was detected."})",
                    kAudioEnd, kEnd}));
}

TEST(AudioTime, ThePauseIsPauseSecondsOfAudioHeardWithoutAChange) {
  Dictation d;
  d.start();
  auto request = d.task()->request;
  request->fallBehind(0.5);
  d.partial("hello");  // heard with 0.5 s still queued behind it
  request->fallBehind(2.5);
  d.after(1.6);
  EXPECT_EQ(request->endAudioCalls(), 0);  // 2 s more fell behind: 1.6 s went by, none heard
  d.after(1.9);
  EXPECT_EQ(request->endAudioCalls(), 0);
  request->fallBehind(0.5);
  d.after(0.1);
  EXPECT_EQ(request->endAudioCalls(), 1);
  // A recogniser that keeps up within a buffer is not waited for.
  Dictation e;
  e.start();
  e.partial("hello");
  e.task()->request->fallBehind(0.06);
  e.after(1.6);
  EXPECT_EQ(e.task()->request->endAudioCalls(), 1);
}

}  // namespace
}  // namespace zuvo::test
