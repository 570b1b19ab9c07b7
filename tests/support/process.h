// Starts the programs the tests need: the built helpers the way the host runs them, and the
// peers a test stands up (buses, mocks, servers). One way for all of them, so that every run
// gets the same treatment: its own environment, its streams where asked, a limit, and a record
// of what a helper wrote (recordLines).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zuvo::test {

// Changes to an environment: a name set to a value, or removed (nullopt). A name that ends in
// '*' removes every variable whose name begins with what comes before the '*'.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// This process's environment with `changes` applied, as "NAME=value" texts.
std::vector<std::string> environmentWith(const EnvChanges& changes);

// Applies `changes` to this process's own environment while the object lives; the variables
// it touched get their earlier values (or absence) back when it goes. When TZ is among them,
// the C library's time zone is read again (tzset) both times, so localtime() and mktime()
// follow.
class ScopedEnv {
 public:
  explicit ScopedEnv(const EnvChanges& changes);
  // One variable set to `value`, or removed (nullopt).
  ScopedEnv(const std::string& name, const std::optional<std::string>& value)
      : ScopedEnv(EnvChanges{{name, value}}) {}
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void zoneChanged() const;

  EnvChanges saved_;
};

// Where one standard stream of a started program goes.
enum class Stream {
  null,      // /dev/null
  pipe,      // a pipe to or from this process (write(), readLine(), out(), err())
  inherit,   // this test process's own
  log,       // appended to StartOptions::log (output only)
  terminal,  // a pseudo-terminal, the program's controlling terminal (writeTerminal(), readTerminal())
  closed,    // a pipe whose reading end is closed at once: what is written there is lost (output only)
};

struct StartOptions {
  EnvChanges env;
  std::string cwd;  // empty: this process's
  Stream in = Stream::null, out = Stream::pipe, err = Stream::pipe;
  std::string log;  // for Stream::log
  // A session of its own, so without a controlling terminal unless a stream is the terminal.
  // Otherwise the program leads a process group of its own. Either way, stopping or killing
  // it reaches the whole group, so what it started goes with it.
  bool session = false;
  // Sent SIGTERM should this test process end first (a crash leaves no peers behind).
  bool endsWithTest = false;
  // Started with SIGPIPE ignored, as a host may start it. Every other signal starts with its
  // default action, and none is blocked.
  bool sigpipeIgnored = false;
  // A further pipe from the program at this descriptor (a daemon's "ready" notice, e.g.
  // dbus-daemon --print-address=3), read with readNotice(); -1 for none.
  int noticeFd = -1;
  // When the object goes while the program still runs: SIGTERM and this long to end, then
  // SIGKILL. Zero: SIGKILL at once.
  std::chrono::milliseconds grace{0};
};

// A started program, or a forked copy of this test process running a function. Destroying it
// ends what still runs (see StartOptions::grace) and reaps it.
class Process {
 public:
  // argv[0] is the program's path; the arguments are passed as the bytes given. Throws when
  // the program can't be started.
  Process(const std::vector<std::string>& argv, const StartOptions& options = {});
  // The child runs `body` and exits with what it returns.
  Process(const std::function<int()>& body, const StartOptions& options = {});
  ~Process();
  Process(Process&& other) noexcept;
  Process& operator=(Process&&) = delete;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  // Whether it has not ended yet; its status stays for wait().
  bool running() const;

  // Standard input when it is a pipe: the text is written as the program takes it (while this
  // process reads or waits), and closeInput() closes it once all of it is written.
  void write(const std::string& text);
  void closeInput();
  // The controlling terminal: what the user types, and what the program wrote there since the
  // last call, once `until` is in it (or `limit` passed).
  void writeTerminal(const std::string& text);
  std::string readTerminal(const std::string& until, std::chrono::milliseconds limit);
  // The notice pipe (StartOptions::noticeFd), likewise.
  std::string readNotice(const std::string& until, std::chrono::milliseconds limit);

  // The next line of standard output; nothing at its end or when `limit` passes first.
  std::optional<std::string> readLine(std::chrono::milliseconds limit);
  // Reads lines until one satisfies `wanted`; false at the end of output or after `limit`.
  bool readUntil(const std::function<bool(const std::string&)>& wanted, std::chrono::milliseconds limit);

  // Reads the rest of the output and waits for the end: the exit status, or 128 + the
  // signal that ended it. -1 when `limit` passed first; the program's group is killed then.
  int wait(std::chrono::milliseconds limit);
  // Sends `signal` to the program alone.
  void signal(int signal);
  // Ends it now (see StartOptions::grace) and reaps it: its status as wait() gives it.
  int stop();

  const std::string& out() const { return out_.data; }  // standard output so far
  const std::string& err() const { return err_.data; }  // standard error so far
  // Every line of standard output read so far (a last one without its line feed too, once
  // the output has ended).
  const std::vector<std::string>& lines() const { return lines_; }
  bool timedOut() const { return timedOut_; }

 private:
  struct Channel {
    int fd = -1;
    std::string data;
    size_t taken = 0;  // how much of data readers have been handed
  };
  void start(const std::vector<std::string>* argv, const std::function<int()>* body,
             const StartOptions& options);
  bool pump(std::chrono::steady_clock::time_point deadline);
  std::string readChannel(Channel& channel, const std::string& until, std::chrono::milliseconds limit);
  bool reap(std::chrono::steady_clock::time_point deadline);
  void end();
  void record();

  std::vector<std::string> argv_;  // for recordLines()
  pid_t pid_ = -1;
  int pidFd_ = -1;
  bool exited_ = false, recorded_ = false, timedOut_ = false, recordOutput_ = false;
  int status_ = -1;
  std::chrono::milliseconds grace_{0};
  int in_ = -1;
  std::string pendingIn_;
  bool closeInWhenWritten_ = false;
  Channel out_, err_, terminal_, notice_;
  std::vector<std::string> lines_;
  size_t lineStart_ = 0, nextLine_ = 0;
};

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal number
  bool timedOut = false;
};

struct RunOptions {
  EnvChanges env;
  std::optional<std::string> input;  // written to standard input, then closed; else /dev/null
  std::string cwd;
  std::chrono::milliseconds timeout{20000};
};

// Runs a program to its end with standard output and error read: argv[0] is its path.
Outcome run(const std::vector<std::string>& argv, const RunOptions& options = {});

// When ZUVO_LINE_LOG names a folder (CTest sets it), appends one record of a run of
// zuvo-system or zuvo-speech found in `argv` (also behind a wrapper such as valgrind): the words
// after the program, its exit status (-1 when unknown) and the complete lines it wrote. The
// schema check (tests/schemas/) validates them after the other tests. Every Process whose
// standard output is a pipe calls it itself when it ends.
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
// Writes the file in place (same inode) and puts its access and modification times back, as
// `cp -p` of an edited copy does: only its size and change time can tell.
void rewriteKeepingTimes(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);

}  // namespace zuvo::test
