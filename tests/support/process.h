// Runs a built program the way the host does: no shell, standard output read as it comes.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zuvo::test {

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;       // exit status, or 128 + signal number
  bool timedOut = false;
};

struct RunOptions {
  std::map<std::string, std::optional<std::string>> env;  // set, or unset when nullopt
  std::optional<std::string> input;  // written to standard input, then closed; else /dev/null
  std::string cwd;
  std::chrono::milliseconds timeout{20000};
};

// This process's environment with `changes` applied (nullopt unsets), as "NAME=value" texts.
std::vector<std::string> environmentWith(
    const std::map<std::string, std::optional<std::string>>& changes);

// argv[0] is the program's path; the arguments are passed as the bytes given.
Outcome run(const std::vector<std::string>& argv, const RunOptions& options = {});

// When ZUVO_LINE_LOG names a folder (CTest sets it), appends one record of a run of
// zuvo-system or zuvo-speech found in `argv` (also behind a wrapper such as valgrind): the words
// after the program, its exit status (-1 when unknown) and the complete lines it wrote. The
// schema check (tests/schemas/) validates them after the other tests. run() calls it itself.
void recordLines(const std::vector<std::string>& argv, const std::vector<std::string>& lines,
                 int status);

// Path of an executable built into build/bin/.
std::string binary(const std::string& name);

// The lines of a program's output, without their line feeds.
std::vector<std::string> lines(const std::string& out);

// A fresh folder under /tmp, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void writeFile(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);

}  // namespace zuvo::test
