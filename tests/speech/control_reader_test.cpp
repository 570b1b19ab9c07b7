// The control channel: what the reader makes of the bytes on its input, and the whole path
// from a pipe to the session on the loop, as the program runs it.

#include "speech/control_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "dictation.h"
#include "speech/entry.h"

namespace zuvo::test {
namespace {

// Runs the reader over bytes written to a pipe and closed, `chunk` bytes per write; the lines
// it handed on, and whether it reported the end.
std::vector<std::string> linesRead(const std::string& input, bool* ended = nullptr,
                                   std::size_t chunk = 1) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  std::thread writer([&] {
    // By default a byte at a time, so that lines and their endings arrive split across reads.
    for (std::size_t at = 0; at < input.size(); at += chunk)
      (void)!::write(fds[1], input.data() + at, std::min(chunk, input.size() - at));
    close(fds[1]);
  });
  std::vector<std::string> lines;
  bool end = false;
  speech::readControlLines(
      fds[0], [&](std::string line) { lines.push_back(line); }, [&] { end = true; });
  writer.join();
  close(fds[0]);
  if (ended) *ended = end;
  return lines;
}

TEST(ControlReader, SplitsLinesDropsTheirEndingsAndTrimsSpacesAndTabs) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"", {}},
      {"stop\n", {"stop"}},
      {"stop\r\n", {"stop"}},
      {"stop", {"stop"}},  // a last line without an ending
      {" stop\t\n", {"stop"}},
      {"\t \tabort  \r\n", {"abort"}},
      {"\u00a0stop\u3000\u2009\n", {"stop"}},  // Unicode space separators too
      {"st op\n", {"st op"}},                  // only the ends are trimmed
      {"stop\r", {"stop\r"}},                  // a lone "\r" is no line ending
      {"stop\r\r\n", {"stop\r"}},
      {"a\n\n\r\nb", {"a", "", "", "b"}},
      {"\v stop\f\n", {"\v stop\f"}},  // only spaces and tabs are trimmed
      {"\xe2\x80\n", {"\xe2\x80"}},    // a cut sequence is not a space
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(testing::PrintToString(input));
    bool ended = false;
    EXPECT_EQ(linesRead(input, &ended), expected);
    EXPECT_TRUE(ended);
  }
}

TEST(ControlReader, SkipsLinesLongerThanItKeeps) {
  using Lines = std::vector<std::string>;
  // Spaces count: a word padded to the limit is kept, one byte more and the line is dropped.
  std::string padded = std::string(speech::kMaxControlLine - 4, ' ') + "stop";
  EXPECT_EQ(linesRead(padded + "\n"), Lines{"stop"});
  EXPECT_EQ(linesRead(padded + "\r\n"), Lines{});
  EXPECT_EQ(linesRead(" " + padded + "\nabort\n"), Lines{"abort"});
  EXPECT_EQ(linesRead("abort\n" + padded + " "), Lines{"abort"});  // the last line too
  // An endless line streams through without being kept: 256 MiB of zero bytes in pipe-sized
  // writes, then a word on a line of its own.
  std::string endless(std::size_t{256} << 20, '\0');
  bool ended = false;
  EXPECT_EQ(linesRead(endless + "\nstop\n", &ended, 65536), Lines{"stop"});
  EXPECT_TRUE(ended);
}

TEST(ControlReader, OnlyTheExactWordsDoAnything) {
  for (const char* word : {"STOP", "Stop", "stop.", "", "abortt", "ABORT"}) {
    SCOPED_TRACE(word);
    Dictation d;
    d.start();
    d.loop.async([&] { speech::obey(*d.session, word); });
    d.loop.runUntilIdle();
    EXPECT_EQ(d.lines(), events({kStart, kAudioStart}));
  }
  Dictation d;
  d.start();
  speech::obey(*d.session, "stop");
  EXPECT_EQ(d.lines(), events({kStart, kAudioStart, kAudioEnd, kEnd}));
}

// A pipe for the control input; the test writes to `in` and closes it to end the input.
struct ControlPipe {
  int out = -1, in = -1;
  ControlPipe() {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    out = fds[0];
    in = fds[1];
  }
  ~ControlPipe() {
    closeInput();
    close(out);
  }
  void write(const std::string& text) { (void)!::write(in, text.data(), text.size()); }
  void closeInput() {
    if (in >= 0) close(in);
    in = -1;
  }
};

// The program's own wiring, on fakes: reader thread, permission, loop. Permission is never
// answered here, so what the control words do is all that happens.
std::vector<std::string> runWithControlInput(const std::string& input, bool closeInput) {
  Dictation d;
  ControlPipe control;
  control.write(input);
  if (closeInput) control.closeInput();
  // With the input left open, the loop would wait on; "stop" is what ends these runs.
  speech::Platform platform = d.session->platform;
  std::thread reader = speech::runDictation({}, platform, control.out);
  control.closeInput();
  reader.join();
  return d.lines();
}

TEST(ControlChannel, StopWithSpacesAroundEndsTheRunWithoutAnError) {
  EXPECT_EQ(runWithControlInput(" stop\t\n", false), events({kAudioEnd, kEnd}));
}

TEST(ControlChannel, TheEndOfInputAborts) {
  EXPECT_EQ(runWithControlInput("", true), events({kAborted, kAudioEnd, kEnd}));
  EXPECT_EQ(runWithControlInput("STOP\nStop\n\n", true), events({kAborted, kAudioEnd, kEnd}));
  EXPECT_EQ(runWithControlInput("abort", true), events({kAborted, kAudioEnd, kEnd}));
}

}  // namespace
}  // namespace zuvo::test
