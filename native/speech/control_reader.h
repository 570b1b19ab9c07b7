// The control channel: the host writes "stop" or "abort" lines to standard input, and closing
// it aborts. The reader thread only reads and hands each line to the run loop; what a line
// means is decided there, in order with everything else the loop runs.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/speech/run_loop.h"

namespace zuvo::speech {

class Session;

// The longest control line kept: far longer than any control word with spaces around it. A
// longer line is skipped as it streams in, so no input can make the reader hold more.
inline constexpr std::size_t kMaxControlLine = 4096;

// Cuts bytes that arrive in pieces of any size into control lines: each line without its "\n"
// or "\r\n", trimmed of spaces and tabs, goes to `line`; a line longer than kMaxControlLine
// bytes (with its "\r") is dropped whole. Each byte is looked at once.
class ControlLines {
 public:
  explicit ControlLines(std::function<void(std::string)> line) : line_(std::move(line)) {}
  void feed(std::string_view bytes);
  // The end of the input: a last line without a line ending counts too.
  void finish();

 private:
  std::function<void(std::string)> line_;
  std::string pending_;
  bool overlong_ = false;
};

// Blocks reading fd until the end of its input (or a read error). Each line, without its "\n"
// or "\r\n" and trimmed of spaces and tabs, goes to `line`; a last line without a line ending
// counts too. Then `end` is called once.
void readControlLines(int fd, const std::function<void(std::string)>& line,
                      const std::function<void()>& end);

// Spaces (every Unicode space separator) and tabs off both ends of UTF-8 text.
std::string_view trimSpaces(std::string_view text);

// On the loop: "stop" stops, "abort" aborts, exactly so; anything else does nothing.
void obey(Session& session, std::string_view word);

// Starts the reader thread: each line, and then the end of input as "abort", is queued on the
// loop for the session.
std::thread startControlReader(int fd, std::shared_ptr<Session> session, platform::RunLoop& loop);

}  // namespace zuvo::speech
