/*
 * Finds a program on PATH and runs it without a shell, within a time limit. findProgram walks the
 * colon-separated PATH folders in order. runProgram spawns the child in its own process group,
 * with its standard streams on /dev/null and its signals reset. It then polls waitpid every 5 ms
 * until the child exits, or kills the whole group once the limit passes and reaps the child.
 */
#include "platform/settings/outside_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace zuvo::platform {

std::string findProgram(std::string_view name) {
  // Only a bare name is looked up; a name containing a slash gives "".
  if (name.empty() || name.find('/') != std::string_view::npos) return "";
  const char* path = std::getenv("PATH");
  // A PATH that is set but empty is one empty folder, which is skipped, so the result is "".
  std::string_view folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    auto colon = folders.find(':');
    std::string_view folder = folders.substr(0, colon);
    // Relative and empty entries, such as those from "::" or a trailing colon, are passed over.
    if (folder.starts_with('/')) {
      std::string candidate = std::string(folder) + "/" + std::string(name);
      struct stat st;
      // stat follows symlinks, so a link to an executable regular file is accepted. access checks
      // execute permission for the real user.
      if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (colon == std::string_view::npos) return "";
    folders.remove_prefix(colon + 1);
  }
}

std::optional<int> runProgram(const std::string& path, const std::vector<std::string>& args,
                              std::chrono::milliseconds limit) {
  std::vector<char*> argv;
  // posix_spawn wants char* entries. path and args are the caller's and stay alive until the spawn
  // returns.
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  // A group of its own, so that what it starts in turn is stopped with it; default signal
  // handling and no blocked signals, whatever this process has set up.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // Process group 0 makes the child leader of a new group whose id is its pid, which is what
  // kill(-pid) targets.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid;
  int spawned = posix_spawn(&pid, path.c_str(), &files, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&files);
  // Both attribute objects are destroyed before this check, so a failed spawn leaks neither of
  // them.
  if (spawned != 0) return std::nullopt;

  auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (true) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    // EINTR is retried. Any other error, such as ECHILD, gives nothing.
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) {
      // A negative pid signals the whole group. The blocking waitpid that follows reaps the child
      // so it does not linger as a zombie.
      kill(-pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return std::nullopt;
    }
    // Because of the 5 ms polling, the limit can be overrun by about one sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A child ended by a signal, including SIGKILL sent from elsewhere, gives nothing rather than an
  // exit code.
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

}  // namespace zuvo::platform
