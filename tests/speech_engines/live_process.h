// A built program run the way the host runs zuvo-speech: its standard input stays open for
// control lines, and its output is read line by line while it runs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zuvo::test {

class LiveProcess {
 public:
  LiveProcess(const std::vector<std::string>& argv,
              const std::map<std::string, std::optional<std::string>>& env);
  ~LiveProcess();  // kills what still runs
  LiveProcess(const LiveProcess&) = delete;
  LiveProcess& operator=(const LiveProcess&) = delete;

  // The next line of standard output; nothing at its end or when `limit` passes first.
  std::optional<std::string> readLine(std::chrono::milliseconds limit);
  // Reads lines until one satisfies `wanted`; false at the end of output or after `limit`.
  bool readUntil(const std::function<bool(const std::string&)>& wanted,
                 std::chrono::milliseconds limit);
  void writeInput(const std::string& text);
  void closeInput();
  // Reads the rest of the output and waits for the exit: its status, or -1 after `limit`
  // (the process is killed then).
  int wait(std::chrono::milliseconds limit);

  const std::vector<std::string>& lines() const { return lines_; }  // every line read so far
  const std::string& err() const { return err_; }

 private:
  bool pump(std::chrono::milliseconds limit);

  std::vector<std::string> argv_;  // for recordLines() at the end
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, errFd_ = -1;
  std::string pending_, err_;
  std::vector<std::string> lines_;
  size_t next_ = 0;
};

}  // namespace zuvo::test
