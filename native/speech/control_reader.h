// The control channel: the host writes "stop" or "abort" lines to standard input, and closing
// it aborts. The reader thread only reads and hands each line to the run loop; what a line
// means is decided there, in order with everything else the loop runs.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "platform/run_loop.h"

namespace zuvo::speech {

class Session;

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
