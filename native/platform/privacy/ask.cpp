#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/core/atomic_file.h"
#include "platform/core/files.h"
#include "platform/privacy/answer_lines.h"
#include "platform/privacy/askers.h"
#include "platform/privacy/privacy.h"

namespace zuvo::platform {
namespace {

// The file a symbolic link at `path` leads to, through any chain of links: users who keep
// their configuration as links into a dotfiles folder keep the link, and the answer is
// written beside its target.
std::string linkTarget(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    char buf[PATH_MAX];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return path;
    std::string target(buf, static_cast<size_t>(n));
    if (target[0] != '/') target = path.substr(0, path.rfind('/') + 1) + target;
    path = std::move(target);
  }
  return path;
}

}  // namespace

Status recordPrivacy(std::string_view service, PrivacyStatus status) {
  std::string path = privacyFile();
  if (path.empty()) return Error::withCode("no home folder for the privacy answers", ENOENT);
  // Create the folders on the way; the answers are the user's own business.
  if (Status made = makeDirectories(path.substr(0, path.rfind('/')), 0700); !made) return made;
  path = linkTarget(path);
  auto lock = FileLock::take(path, /*create=*/true);
  if (!lock) return lock.error();
  auto text = lock->read(kPrivacyFileLimit);
  if (!text) return text.error();
  return replaceFile(path, withPrivacyLine(*text, service, privacyWord(status)));
}

PrivacyStatus askPrivacy(std::string_view service, const PrivacyQuestion& question) {
  PrivacyStatus now = privacyStatus(service);
  if (now != PrivacyStatus::notDetermined) return now;
  auto answer = askOnTerminal(question);
  if (!answer) answer = askByNotification(question);
  // What is on record afterwards is the answer: an answer that could not be recorded leaves
  // the question open.
  if (answer == PrivacyAnswer::allow) (void)recordPrivacy(service, PrivacyStatus::granted);
  if (answer == PrivacyAnswer::deny) (void)recordPrivacy(service, PrivacyStatus::denied);
  return privacyStatus(service);
}

void requestPrivacy(std::string service, PrivacyQuestion question,
                    std::function<void(PrivacyStatus)> done) {
  std::thread([service = std::move(service), question = std::move(question), done = std::move(done)] {
    done(askPrivacy(service, question));
  }).detach();
}

}  // namespace zuvo::platform
