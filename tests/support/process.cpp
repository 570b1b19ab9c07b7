/*
 * Starts a program, or a function body in a forked copy of this process, with each standard stream
 * set to inherit, null, a pipe, a closed pipe, a log file or a pseudo-terminal, and with an
 * optional notice pipe. One poll loop, pump, writes pending input and reads every open channel;
 * readLine, readChannel, wait and the other readers all call it until their own deadlines.
 * Standard output is split into lines_ as it arrives, and nextLine_ marks the first line not yet
 * handed out. Ending escalates from SIGTERM after the grace time to SIGKILL for the whole process
 * group, and record then appends the complete output lines of a zuvo-system or zuvo-speech run to
 * a per-process JSONL file in the folder named by ZUVO_LINE_LOG.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace zuvo::test {
namespace {

using Clock = std::chrono::steady_clock;

// Clamps to the int range that poll takes: a deadline already passed gives 0, so poll returns at
// once, and one too far ahead gives INT_MAX.
int msLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// Stands for "no limit": used when waiting for a child that has just been sent SIGKILL.
Clock::time_point later() { return Clock::now() + std::chrono::hours(24); }

// A name ending in '*' stands for every variable that starts with the rest of it, so "ZUVO_*"
// covers ZUVO_A and ZUVO_B.
bool isPrefix(const std::string& name) { return !name.empty() && name.back() == '*'; }

// A text shorter than the prefix compares unequal, and an empty prefix matches any text.
bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Leaves -1 behind, so a second call on the same descriptor does nothing.
void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Builds the null-terminated array that execve takes, pointing into the strings' own buffers. The
// strings must stay alive and unchanged until exec, which is why start builds both arrays before
// it forks.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& s : texts) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// A normal exit gives its code; a death by signal gives 128 plus the signal number, so SIGKILL (9)
// gives 137 and SIGTERM (15) gives 143.
int decode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

void putEnv(const std::string& name, const std::optional<std::string>& value) {
  if (value) setenv(name.c_str(), value->c_str(), 1);
  else unsetenv(name.c_str());
}

}  // namespace

// Copies this process's environment into a map sorted by name, applies the changes, and returns
// "NAME=value" strings in name order. Entries without '=' are dropped, and for a name that appears
// twice the later entry wins.
std::vector<std::string> environmentWith(const EnvChanges& changes) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  // Whole families go first, so that a name of one can still be set.
  for (const auto& [k, v] : changes) {
    // The value given for a family is ignored: a family is always removed.
    if (!isPrefix(k)) continue;
    std::string prefix = k.substr(0, k.size() - 1);
    // Names sharing a prefix are contiguous in the sorted map, so erasing from lower_bound until
    // the first non-match removes the whole family. For "ZUVO_" it removes ZUVO_A and ZUVO_B and
    // stops at ZUVP. A bare "*" removes everything.
    for (auto it = env.lower_bound(prefix); it != env.end() && startsWith(it->first, prefix);)
      it = env.erase(it);
  }
  // Single names come after families, so {"ZUVO_*": unset, "ZUVO_X": "1"} leaves ZUVO_X as the
  // only variable of that family.
  for (const auto& [k, v] : changes) {
    if (isPrefix(k)) continue;
    if (v) env[k] = *v;
    else env.erase(k);
  }
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

// Changes this process's own environment and keeps the earlier values in saved_, so that the
// destructor can put them back. Families are unset and single names then set or unset, in the same
// order as environmentWith.
ScopedEnv::ScopedEnv(const EnvChanges& changes) {
  auto save = [&](const std::string& name) {
    const char* value = std::getenv(name.c_str());
    saved_.emplace(name, value ? std::optional<std::string>(value) : std::nullopt);
  };
  for (const auto& [k, v] : changes) {
    if (!isPrefix(k)) continue;
    std::string prefix = k.substr(0, k.size() - 1);
    // Names are collected first and unset afterwards, because unsetenv changes environ while it is
    // being walked.
    std::vector<std::string> names;
    for (char** e = environ; *e; ++e) {
      std::string kv = *e;
      if (startsWith(kv, prefix) && kv.find('=') != std::string::npos)
        names.push_back(kv.substr(0, kv.find('=')));
    }
    for (const auto& name : names) {
      save(name);
      unsetenv(name.c_str());
    }
  }
  for (const auto& [k, v] : changes) {
    if (isPrefix(k)) continue;
    save(k);
    putEnv(k, v);
  }
  // Called last, so that a changed TZ is in place before tzset reads it.
  zoneChanged();
}

// A name that had no value before is unset again.
ScopedEnv::~ScopedEnv() {
  for (const auto& [k, v] : saved_) putEnv(k, v);
  zoneChanged();
}

// tzset rereads TZ so that local-time conversions follow the restored or changed zone; it runs
// only when TZ is among the saved names.
void ScopedEnv::zoneChanged() const {
  if (saved_.contains("TZ")) tzset();
}

Process::Process(const std::vector<std::string>& argv, const StartOptions& options) {
  start(&argv, nullptr, options);
}

// The body runs in a forked child without exec, and its return value becomes the exit status.
Process::Process(const std::function<int()>& body, const StartOptions& options) {
  start(nullptr, &body, options);
}

// The moved-from object is left with pid and descriptors at -1 and recorded_ true, so its
// destructor neither ends the child nor records its lines.
Process::Process(Process&& o) noexcept
    : argv_(std::move(o.argv_)),
      pid_(std::exchange(o.pid_, -1)),
      pidFd_(std::exchange(o.pidFd_, -1)),
      exited_(o.exited_),
      recorded_(std::exchange(o.recorded_, true)),
      timedOut_(o.timedOut_),
      recordOutput_(o.recordOutput_),
      status_(o.status_),
      grace_(o.grace_),
      in_(std::exchange(o.in_, -1)),
      pendingIn_(std::move(o.pendingIn_)),
      closeInWhenWritten_(o.closeInWhenWritten_),
      out_(std::exchange(o.out_, {})),
      err_(std::exchange(o.err_, {})),
      terminal_(std::exchange(o.terminal_, {})),
      notice_(std::exchange(o.notice_, {})),
      lines_(std::move(o.lines_)),
      lineStart_(o.lineStart_),
      nextLine_(o.nextLine_) {}

void Process::start(const std::vector<std::string>* argv, const std::function<int()>* body,
                    const StartOptions& options) {
  if (argv && argv->empty()) throw std::invalid_argument("no program to start");
  // The child first moves every descriptor to 10 or above, so only a target below 10 is kept clear
  // of that move.
  if (options.noticeFd >= 0 && (options.noticeFd < 3 || options.noticeFd > 9))
    throw std::invalid_argument("the notice descriptor must be one of 3 to 9");
  // The child reads standard input, so a write-only log or a pipe closed at this end cannot serve
  // it.
  if (options.in == Stream::log || options.in == Stream::closed)
    throw std::invalid_argument("standard input is read: neither a log nor closed");
  // A write to a program that has gone must be an error here, not the end of the test.
  ::signal(SIGPIPE, SIG_IGN);
  grace_ = options.grace;
  if (argv) argv_ = *argv;
  // Only a started program with piped standard output has its lines in out_.data, so only that
  // case is recorded.
  recordOutput_ = argv && options.out == Stream::pipe;

  // Everything the child needs is made before the fork: the child then only calls functions
  // that are safe between fork and exec in a process with threads.
  std::vector<std::string> args = argv_, envStrings;
  // A body inherits this process's environment as it is: options.env only applies to programs.
  if (argv) envStrings = environmentWith(options.env);
  std::vector<char*> argp = pointers(args), envp = pointers(envStrings);

  // The parent closes these right after the fork, so that the pipes reach end of file once the
  // child alone has closed its ends.
  std::vector<int> childEnds;  // closed here once the child has them
  int sources[3] = {-1, -1, -1};
  int noticeSource = -1, slave = -1, report[2] = {-1, -1};
  // errno is saved first because close can change it before strerror reads it.
  auto fail = [&](const std::string& what) {
    int e = errno;
    for (int& fd : childEnds) closeFd(fd);
    for (int* fd : {&in_, &out_.fd, &err_.fd, &terminal_.fd, &notice_.fd, &report[0], &report[1]})
      closeFd(*fd);
    throw std::runtime_error(what + ": " + std::strerror(e));
  };
  auto makePipe = [&](int ends[2]) {
    // O_CLOEXEC keeps these ends out of the exec'd program and out of other children; dup2 in the
    // child makes copies without the flag where they are meant to stay.
    if (pipe2(ends, O_CLOEXEC) != 0) fail("pipe");
  };
  // One /dev/null, one log file and one terminal are opened at most, and shared by every stream
  // that asks for them.
  int null = -1, log = -1;
  bool terminal = false;
  const Stream streams[3] = {options.in, options.out, options.err};
  for (int target = 0; target < 3; ++target) {
    switch (streams[target]) {
      case Stream::inherit: break;
      case Stream::null:
        if (null < 0) {
          null = open("/dev/null", O_RDWR | O_CLOEXEC);
          if (null < 0) fail("/dev/null");
          childEnds.push_back(null);
        }
        sources[target] = null;
        break;
      case Stream::pipe:
      case Stream::closed: {
        int ends[2];
        makePipe(ends);
        // For input the parent keeps the write end and the child gets the read end; for output it
        // is the other way round.
        int mine = target == 0 ? ends[1] : ends[0], theirs = target == 0 ? ends[0] : ends[1];
        childEnds.push_back(theirs);
        sources[target] = theirs;
        if (streams[target] == Stream::closed) {
          // A closed output stream leaves the child writing into a pipe with no reader, so its
          // writes fail with EPIPE or raise SIGPIPE.
          close(mine);
        } else {
          (target == 0 ? in_ : target == 1 ? out_.fd : err_.fd) = mine;
        }
        break;
      }
      case Stream::log:
        if (log < 0) {
          // Opened for appending and created with mode 0644 when absent; the log is shared by
          // standard output and error when both name it.
          log = open(options.log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
          if (log < 0) fail("can't open " + options.log);
          childEnds.push_back(log);
        }
        sources[target] = log;
        break;
      case Stream::terminal:
        if (!terminal) {
          terminal = true;
          // The master stays here as terminal_.fd; O_NOCTTY keeps the test process from taking
          // either side as its controlling terminal.
          terminal_.fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
          char name[128];
          if (terminal_.fd < 0 || grantpt(terminal_.fd) != 0 || unlockpt(terminal_.fd) != 0 ||
              ptsname_r(terminal_.fd, name, sizeof name) != 0)
            fail("pseudo-terminal");
          slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
          if (slave < 0) fail(name);
          childEnds.push_back(slave);
        }
        sources[target] = slave;
        break;
    }
  }
  // With the input pipe non-blocking, pump writes what fits and stops at EAGAIN instead of
  // stalling.
  if (in_ >= 0) fcntl(in_, F_SETFL, O_NONBLOCK);
  if (options.noticeFd >= 0) {
    int ends[2];
    makePipe(ends);
    notice_.fd = ends[0];
    noticeSource = ends[1];
    childEnds.push_back(noticeSource);
  }
  // The child reports here why it could not start; its end closes once the program runs.
  makePipe(report);
  const char* cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();
  // TIOCSCTTY needs a session leader without a controlling terminal, so a terminal stream always
  // forces a new session.
  bool session = options.session || terminal;
  if (body) std::fflush(nullptr);  // nothing buffered here is written twice
  // Taken before the fork so the child can tell whether its parent went before PR_SET_PDEATHSIG
  // took effect.
  pid_t parent = getpid();

  pid_ = fork();
  if (pid_ < 0) fail("fork");
  if (pid_ == 0) {
    // The report end is moved above 9 so that none of the dup2 calls into 0–9 below can overwrite
    // it.
    int reportFd = fcntl(report[1], F_DUPFD_CLOEXEC, 10);
    // The child's errno reaches the parent through the report pipe, and the child ends with 127.
    auto die = [&]() {
      int e = errno;
      if (::write(reportFd, &e, sizeof e) < 0) {
      }
      _exit(127);
    };
    // The child gets SIGTERM when its parent goes; the getppid check covers a parent already gone
    // before prctl.
    if (options.endsWithTest) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
    }
    // Its own process group or session lets kill(-pid_) reach the child and whatever it starts,
    // and nothing else.
    if (session ? setsid() < 0 : setpgid(0, 0) != 0) die();
    if (terminal && ioctl(slave, TIOCSCTTY, 0) != 0) die();
    // Out of the way of the numbers they go to first, then into place.
    int moved[3], movedNotice = -1;
    // Copying everything above 9 first means a source whose number is another target, such as a
    // pipe end at 1 meant for standard error, is saved before dup2 overwrites that number.
    for (int target = 0; target < 3; ++target) {
      moved[target] = sources[target] < 0 ? -1 : fcntl(sources[target], F_DUPFD_CLOEXEC, 10);
      if (sources[target] >= 0 && moved[target] < 0) die();
    }
    if (noticeSource >= 0 && (movedNotice = fcntl(noticeSource, F_DUPFD_CLOEXEC, 10)) < 0) die();
    // dup2 clears close-on-exec on the target, so 0–2 and the notice descriptor survive exec while
    // the copies above 9 close.
    for (int target = 0; target < 3; ++target)
      if (moved[target] >= 0 && dup2(moved[target], target) < 0) die();
    if (movedNotice >= 0 && dup2(movedNotice, options.noticeFd) < 0) die();
    if (cwd && chdir(cwd) != 0) die();
    // A body keeps this process's signal handling, SIGPIPE ignored included, and closing report[1]
    // and reportFd lets the parent read end of file.
    if (body) {
      // A copy of this process: its ends of the pipes are not the child's.
      for (int fd : {in_, out_.fd, err_.fd, terminal_.fd, notice_.fd, report[0], report[1], reportFd})
        if (fd >= 0) close(fd);
      // _exit skips stdio flushing, so what the body prints through stdio appears only if it
      // flushed that output itself.
      _exit((*body)());
    }
    // The signal mask and ignored signals survive execve, so the program starts from an empty mask
    // and default actions rather than, say, the SIGPIPE ignored above.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s)
      if (s != SIGKILL && s != SIGSTOP) sigaction(s, &action, nullptr);
    if (options.sigpipeIgnored) {
      action.sa_handler = SIG_IGN;
      sigaction(SIGPIPE, &action, nullptr);
    }
    // There is no PATH search: argv[0] must be a path to the program, such as one from binary().
    execve(argp[0], argp.data(), envp.data());
    die();
  }

  for (int& fd : childEnds) closeFd(fd);
  closeFd(report[1]);
  int childErrno = 0;
  ssize_t n;
  // Blocks until the exec closes the child's end (0 bytes read) or the child writes its errno,
  // retrying when a signal interrupts.
  do n = read(report[0], &childErrno, sizeof childErrno);
  while (n < 0 && errno == EINTR);
  closeFd(report[0]);
  // A full errno means the start failed: the child is reaped and pid_ cleared, so end does nothing
  // later, and the child's errno goes into the exception.
  if (n == static_cast<ssize_t>(sizeof childErrno)) {
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    recorded_ = true;
    errno = childErrno;
    fail("start " + (argv ? argv_[0] : std::string("a child")));
  }
  // The pidfd polls readable once the child ends, letting reap sleep in poll; when it can't be
  // opened it is -1 and reap falls back to short sleeps.
  pidFd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
}

Process::~Process() {
  // Ends the child first, killing it if still running, and only then closes this side's
  // descriptors.
  end();
  for (int* fd : {&pidFd_, &in_, &out_.fd, &err_.fd, &terminal_.fd, &notice_.fd}) closeFd(*fd);
}

// Pending input grows by the text and one non-waiting pump writes what the pipe takes; the rest
// goes out in later pumps, which also read output. Writing after closeInput, or without an input
// pipe, throws.
void Process::write(const std::string& text) {
  if (in_ < 0 || closeInWhenWritten_) throw std::runtime_error("can't write to the program's input");
  pendingIn_ += text;
  pump(Clock::now());
}

void Process::closeInput() {
  closeInWhenWritten_ = true;
  // With input still pending, pump closes the pipe after its last byte is written.
  if (pendingIn_.empty()) closeFd(in_);
}

// Writes directly to the terminal master, looping over partial writes and interruptions.
void Process::writeTerminal(const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    ssize_t w = terminal_.fd < 0 ? -1 : ::write(terminal_.fd, text.data() + at, text.size() - at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) throw std::runtime_error("can't write to the program's terminal");
    at += static_cast<size_t>(w);
  }
}

std::string Process::readTerminal(const std::string& until, std::chrono::milliseconds limit) {
  return readChannel(terminal_, until, limit);
}

std::string Process::readNotice(const std::string& until, std::chrono::milliseconds limit) {
  return readChannel(notice_, until, limit);
}

// Pumps until `until` appears in the part not yet returned, the channel closes, or the limit
// passes, then returns that whole unread part. It may run past the marker, or lack it after a
// timeout; an empty marker returns at once.
std::string Process::readChannel(Channel& channel, const std::string& until,
                                 std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  while (channel.data.find(until, channel.taken) == std::string::npos && channel.fd >= 0 &&
         Clock::now() < deadline)
    pump(deadline);
  std::string text = channel.data.substr(channel.taken);
  channel.taken = channel.data.size();
  return text;
}

// Writes what input is pending and reads what output is there, waiting at most until
// `deadline` for something to happen; false once there is nothing left to read or write.
bool Process::pump(Clock::time_point deadline) {
  // Four output channels plus standard input make at most five entries.
  pollfd fds[5];
  Channel* channels[5];
  int n = 0;
  for (Channel* c : {&out_, &err_, &terminal_, &notice_}) {
    if (c->fd < 0) continue;
    channels[n] = c;
    fds[n++] = {c->fd, POLLIN, 0};
  }
  bool writing = in_ >= 0 && !pendingIn_.empty();
  if (writing) {
    channels[n] = nullptr;
    fds[n++] = {in_, POLLOUT, 0};
  }
  if (n == 0) return false;
  // A timeout or an interrupted poll does nothing and returns true; callers go on looping until
  // their own deadline.
  if (poll(fds, static_cast<nfds_t>(n), msLeft(deadline)) <= 0) return true;
  for (int i = 0; i < n; ++i) {
    if (!fds[i].revents) continue;
    if (!channels[i]) {
      while (!pendingIn_.empty()) {
        ssize_t w = ::write(in_, pendingIn_.data(), pendingIn_.size());
        if (w > 0) {
          pendingIn_.erase(0, static_cast<size_t>(w));
        } else if (w < 0 && errno == EINTR) {
          continue;
        } else {
          // A failed write other than EAGAIN drops pending input: with SIGPIPE ignored, a gone
          // reader shows up as EPIPE.
          if (errno != EAGAIN) pendingIn_.clear();  // the reader has gone
          break;
        }
      }
      if (pendingIn_.empty() && closeInWhenWritten_) closeFd(in_);
      continue;
    }
    Channel& c = *channels[i];
    char buf[65536];
    ssize_t r = read(c.fd, buf, sizeof buf);
    if (r > 0) {
      c.data.append(buf, static_cast<size_t>(r));
    } else if (r == 0 || errno != EINTR) {
      closeFd(c.fd);  // the end, or a terminal whose last user has gone (EIO)
    }
    if (&c == &out_) {
      // lineStart_ is the first byte of out_.data not yet split; "a\nb" yields "a" and leaves
      // lineStart_ at 2.
      for (size_t nl; (nl = out_.data.find('\n', lineStart_)) != std::string::npos; lineStart_ = nl + 1)
        lines_.push_back(out_.data.substr(lineStart_, nl - lineStart_));
      // When the pipe closes, the trailing "b" of that example becomes a line too.
      if (out_.fd < 0 && lineStart_ < out_.data.size()) {  // a last line without its line feed
        lines_.push_back(out_.data.substr(lineStart_));
        lineStart_ = out_.data.size();
      }
    }
  }
  return true;
}

// Hands out the lines in order, pumping until a new one arrives. It gives nullopt only when none
// is waiting and the deadline has passed, standard output has closed, or nothing is left to poll.
std::optional<std::string> Process::readLine(std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  while (nextLine_ == lines_.size()) {
    if (Clock::now() >= deadline || out_.fd < 0 || !pump(deadline)) {
      if (nextLine_ == lines_.size()) return std::nullopt;
    }
  }
  return lines_[nextLine_++];
}

// Each line read is used up, wanted or not. Lines already split are still returned with no time
// left, since readLine checks lines_ before the deadline.
bool Process::readUntil(const std::function<bool(const std::string&)>& wanted,
                        std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  for (;;) {
    auto line = readLine(std::chrono::milliseconds(msLeft(deadline)));
    if (!line) return false;
    if (wanted(*line)) return true;
  }
}

// Waits for the program's end until `deadline`, without reading its output; true once it
// has ended and been reaped.
bool Process::reap(Clock::time_point deadline) {
  // ECHILD means the child was already reaped elsewhere: it counts as ended, with status -1.
  while (!exited_ && pid_ > 0) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
      exited_ = true;
      status_ = r == pid_ ? decode(status) : -1;
      break;
    }
    int left = msLeft(deadline);
    if (left == 0) return false;
    if (pidFd_ >= 0) {
      pollfd p{pidFd_, POLLIN, 0};
      poll(&p, 1, left);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, 10)));
    }
  }
  return true;
}

// Drains standard output and error until both close or the deadline passes, then marks every line
// as read and reaps the child. On timeout the whole group is killed and -1 is returned with
// timedOut set.
int Process::wait(std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  while ((out_.fd >= 0 || err_.fd >= 0) && Clock::now() < deadline) pump(deadline);
  nextLine_ = lines_.size();
  if (!reap(deadline)) {
    timedOut_ = true;
    // The negative pid reaches the group the child leads since the setpgid or setsid at the start.
    kill(-pid_, SIGKILL);
    reap(later());
    record();
    return -1;
  }
  record();
  return status_;
}

// WNOWAIT looks for an ended child without reaping it, so the status stays for reap; si_pid 0
// means no change yet, so it still runs.
bool Process::running() const {
  if (pid_ <= 0 || exited_) return false;
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

void Process::signal(int signal) {
  // Reaches the child alone, not its process group.
  if (pid_ > 0 && !exited_) kill(pid_, signal);
}

int Process::stop() {
  end();
  return status_;
}

// A child not ended yet gets SIGTERM and grace_ to end, then SIGKILL when grace_ is zero or ran
// out. timedOut_ and status -1 follow only from SIGKILL; ending on SIGTERM keeps its status, 143.
void Process::end() {
  if (pid_ <= 0) return;
  if (!reap(Clock::now())) {
    bool killed = true;
    if (grace_.count() > 0) {
      kill(-pid_, SIGTERM);
      killed = !reap(Clock::now() + grace_);
    }
    if (killed) {
      kill(-pid_, SIGKILL);
      reap(later());
    }
    timedOut_ = killed || timedOut_;
    // Whatever it started in its group goes too, after a moment to end by itself.
    if (kill(-pid_, 0) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      kill(-pid_, SIGKILL);
    }
    if (killed) status_ = -1;
  }
  record();
}

// Runs at most once per Process. A last line without its line feed is left out: "a\nb" records
// only "a". Status -1 stands for a run that timed out or never ended.
void Process::record() {
  if (recorded_ || !recordOutput_) return;
  recorded_ = true;
  std::vector<std::string> complete = test::lines(out_.data);
  if (!out_.data.empty() && out_.data.back() != '\n') complete.pop_back();
  recordLines(argv_, complete, exited_ && !timedOut_ ? status_ : -1);
}

// Input, when given, is piped and closed after it is written; otherwise the program reads
// /dev/null. A timeout reports 137 (128 + SIGKILL) as the status instead of -1.
Outcome run(const std::vector<std::string>& argv, const RunOptions& options) {
  StartOptions start;
  start.env = options.env;
  start.cwd = options.cwd;
  start.in = options.input ? Stream::pipe : Stream::null;
  Process process(argv, start);
  if (options.input) {
    process.write(*options.input);
    process.closeInput();
  }
  int status = process.wait(options.timeout);
  return {process.out(), process.err(), process.timedOut() ? 128 + SIGKILL : status, process.timedOut()};
}

void recordLines(const std::vector<std::string>& argv, const std::vector<std::string>& lines,
                 int status) {
  const char* folder = std::getenv("ZUVO_LINE_LOG");
  if (!folder || !*folder) return;
  auto program = argv.begin();
  // Skips whatever precedes the first zuvo-system or zuvo-speech in argv, so a wrapper in front is
  // not recorded as the program.
  for (; program != argv.end(); ++program) {
    std::string name = std::filesystem::path(*program).filename();
    if (name == "zuvo-system" || name == "zuvo-speech") break;
  }
  if (program == argv.end()) return;
  nlohmann::json record = {
      {"program", std::filesystem::path(*program).filename().string()},
      {"args", std::vector<std::string>(program + 1, argv.end())},
      {"status", status},
      {"lines", lines},
  };
  static std::mutex writing;  // tests that run programs from several threads
  std::lock_guard lock(writing);
  // One file per test process, so that tests running side by side never share a file.
  std::ofstream log(std::string(folder) + "/" + std::to_string(getpid()) + ".jsonl", std::ios::app);
  // The replace handler turns invalid UTF-8 into U+FFFD instead of making dump throw.
  log << record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

std::string binary(const std::string& name) { return std::string(ZUVO_BIN_DIR) + "/" + name; }

// A trailing line feed makes no empty last element: "a\n" gives ["a"], "a\n\nb" gives ["a", "",
// "b"], and "" gives none.
std::vector<std::string> lines(const std::string& out) {
  std::vector<std::string> result;
  size_t start = 0;
  while (start < out.size()) {
    size_t nl = out.find('\n', start);
    if (nl == std::string::npos) {
      result.push_back(out.substr(start));
      break;
    }
    result.push_back(out.substr(start, nl - start));
    start = nl + 1;
  }
  return result;
}

TempDir::TempDir() {
  char tmpl[] = "/tmp/zuvo-test-XXXXXX";
  // mkdtemp replaces the XXXXXX in place and creates the directory with mode 0700.
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Errors are ignored, so a directory already removed doesn't throw from the destructor.
  std::filesystem::remove_all(path_, ec);
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << content;
  // Catches a failed open as well as a failed write, since either leaves the stream failed.
  if (!f) throw std::runtime_error("can't write " + path);
}

void rewriteKeepingTimes(const std::string& path, const std::string& content) {
  struct stat before;
  if (stat(path.c_str(), &before) != 0) throw std::runtime_error("can't stat " + path);
  writeFile(path, content);
  // Restoring access and modification times leaves the file's modification time as before the
  // write; its status-change time still moves.
  struct timespec times[2] = {before.st_atim, before.st_mtim};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
    throw std::runtime_error("can't set the times of " + path);
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  // A missing or unreadable file inserts nothing, so the result is "", the same as for an empty
  // file.
  s << f.rdbuf();
  return s.str();
}

}  // namespace zuvo::test
