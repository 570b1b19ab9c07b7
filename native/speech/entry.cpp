#include "speech/entry.h"

#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "speech/control_reader.h"
#include "speech/session.h"

namespace zuvo::speech {

std::thread runDictation(const Options& options, Platform platform, int controlFd) {
  platform::RunLoop& loop = platform.loop;
  auto session = Session::make(options, std::move(platform));
  // Control lines count from the very start, also while permission is being asked.
  std::thread reader = startControlReader(controlFd, session, loop);
  session->run();
  loop.run();
  return reader;
}

int main(int argc, char** argv, platform::SpeechService& speech, platform::AudioEngine& engine,
         platform::RunLoop& loop) {
  lineBufferStdout();
  Options options = parseOptions(argc, argv);
  // The normal exit flushes every line written; the reader thread, blocked on standard
  // input, ends with the process.
  Platform platform{speech, engine, loop, zuvo::emit, [] { std::exit(0); }};
  runDictation(options, std::move(platform), STDIN_FILENO).detach();
  return 0;
}

}  // namespace zuvo::speech
