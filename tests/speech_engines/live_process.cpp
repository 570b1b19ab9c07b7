/*
 * Starts a program with its three standard streams on pipes, in a session of its own, and gathers
 * its standard output as lines and its standard error as one string. Every read goes through pump,
 * which polls whichever outputs are still open and moves complete lines into lines_. readLine
 * hands those lines out in order through next_, and readUntil calls readLine repeatedly under one
 * shared deadline. wait drains both outputs, marks every line as read and then reaps the process.
 * The destructor kills whatever still runs.
 */
#include "live_process.h"

#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace zuvo::test {

LiveProcess::LiveProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::optional<std::string>>& env)
    : argv_(argv) {
  // envp points into these strings' buffers, so envStrings must outlive the posix_spawn call
  // below.
  std::vector<std::string> envStrings = environmentWith(env);
  std::vector<char*> envp, args;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  // posix_spawn takes char* const[], hence the cast; the strings belong to argv, which outlives
  // the call.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  int inPipe[2], outPipe[2], errPipe[2];
  // O_CLOEXEC keeps the parent's ends out of the child; the dup2 copies onto 0, 1 and 2 do not
  // carry the flag, so the child keeps those.
  if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A session of its own: no controlling terminal to put a permission question on.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  // argv[0] is used as a path as given; posix_spawn does no PATH search.
  int rc = posix_spawn(&pid_, argv[0].c_str(), &actions, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent closes the child's ends, so a read returns 0 once the child is gone and the child
  // sees end of input when closeInput runs.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  in_ = inPipe[1];
  out_ = outPipe[0];
  errFd_ = errPipe[0];
  if (rc != 0) throw std::runtime_error("spawn " + argv[0] + ": " + std::strerror(rc));
  // Process-wide: a write to a child that has exited now fails, and writeInput throws, instead of
  // killing the test process.
  signal(SIGPIPE, SIG_IGN);
}

LiveProcess::~LiveProcess() {
  recordLines(argv_, lines_, -1);
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, out_, errFd_})
    if (fd >= 0) close(fd);
}

// Reads what is there within `limit`; false once both outputs have ended.
bool LiveProcess::pump(std::chrono::milliseconds limit) {
  pollfd fds[2];
  int n = 0;
  if (out_ >= 0) fds[n++] = {out_, POLLIN, 0};
  if (errFd_ >= 0) fds[n++] = {errFd_, POLLIN, 0};
  if (n == 0) return false;
  // A timeout or a poll error counts as still running; the callers keep their own deadlines.
  if (poll(fds, n, static_cast<int>(limit.count())) <= 0) return true;
  for (int i = 0; i < n; ++i) {
    if (!fds[i].revents) continue;
    char buf[4096];
    // One read per ready descriptor: a hangup with data left still reads more than 0 until
    // drained.
    ssize_t r = read(fds[i].fd, buf, sizeof buf);
    bool isOut = fds[i].fd == out_;
    if (r > 0) {
      (isOut ? pending_ : err_).append(buf, static_cast<size_t>(r));
    } else {
      // End of stream or a read error closes the descriptor, and -1 keeps it out of later polls.
      close(fds[i].fd);
      (isOut ? out_ : errFd_) = -1;
    }
  }
  // Only complete lines move: "ab\ncd" gives the line "ab" and leaves "cd" pending.
  for (size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
    lines_.push_back(pending_.substr(0, nl));
    pending_.erase(0, nl + 1);
  }
  if (out_ < 0 && !pending_.empty()) {  // a last line without its line feed
    lines_.push_back(pending_);
    pending_.clear();
  }
  return true;
}

std::optional<std::string> LiveProcess::readLine(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // Lines already gathered come first; the pipes are polled only once all of them have been handed
  // out.
  while (next_ == lines_.size()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // pump returns false once both outputs have ended, so no more lines can come.
    if (left.count() <= 0 || !pump(left)) return std::nullopt;
  }
  return lines_[next_++];
}

bool LiveProcess::readUntil(const std::function<bool(const std::string&)>& wanted,
                            std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Lines that do not satisfy wanted are consumed as well.
    auto line = readLine(left);
    if (!line) return false;
    if (wanted(*line)) return true;
  }
}

void LiveProcess::writeInput(const std::string& text) {
  if (in_ < 0 || write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    throw std::runtime_error("can't write to the program's input");
}

void LiveProcess::closeInput() {
  if (in_ >= 0) close(in_);
  // Set to -1 so a second call or the destructor does not close it again.
  in_ = -1;
}

int LiveProcess::wait(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (out_ >= 0 || errFd_ >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pump(left);
  }
  // Everything gathered counts as read, so a later readLine returns nothing.
  next_ = lines_.size();
  int status = 0;
  for (;;) {
    // Polls every 10 ms without blocking, against the deadline shared with the drain above.
    if (waitpid(pid_, &status, WNOHANG) == pid_) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      // pid_ is -1 after a reap, so the destructor neither kills nor waits again.
      pid_ = -1;
      return -1;
    }
    usleep(10000);
  }
  pid_ = -1;
  // A signal is reported as 128 plus its number, the shells' convention: SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace zuvo::test
