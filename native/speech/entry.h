// The start of zuvo-speech over whichever engines the caller brings: the executable passes the
// real recogniser, microphone and run loop; tests pass fakes to runDictation.
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "common/result_line.h"
#include "platform/speech/run_loop.h"
#include "platform/speech/speech.h"
#include "speech/options.h"

namespace zuvo::speech {

// The whole program: makes standard output line-buffered, reads the options from argv, starts
// the control reader on standard input, asks for permission and runs the loop on the calling
// thread. The process ends inside the session's finish with exit status 0, through the normal
// exit so that every line is flushed; should the loop ever return, this returns 0.
//
// The engines and the loop must stay alive until the process exits (locals of the caller's
// main do: exit does not unwind them).
int main(int argc, char** argv, platform::SpeechService& speech, platform::AudioEngine& engine,
         platform::RunLoop& loop);

// What a dictation run needs besides its options: the engines, the loop its state lives on,
// where its event lines go and how it ends the process.
struct Platform {
  platform::SpeechService& speech;
  platform::AudioEngine& engine;
  platform::RunLoop& loop;
  // Writes one event line. The program writes to standard output.
  std::function<void(const Json::Object&)> emit = zuvo::emit;
  // Called once, as the last step of the run. The program exits with status 0; tests stop
  // the loop instead so that the test goes on.
  std::function<void()> exit;
};

// One dictation run as main does it, minus standard output and the process: reads control
// lines from controlFd on a thread of its own, asks for permission and runs the loop until
// the platform's exit stops it. Returns the control reader thread, which ends at the end of
// controlFd's input; main detaches it, tests join it.
std::thread runDictation(const Options& options, Platform platform, int controlFd);

}  // namespace zuvo::speech
