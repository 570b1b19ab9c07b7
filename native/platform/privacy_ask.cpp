/*
 * Records privacy answers in the privacy file and asks the user when a service has none yet.
 * askPrivacy asks only when the stored status is notDetermined, first on the terminal and then by
 * notification. It stores an allow or deny through recordPrivacy and then rereads the file.
 * requestPrivacy runs all this on a detached thread and passes the result to done.
 */
#include <sys/stat.h>

#include <thread>

#include "platform/privacy.h"
#include "platform/privacy_askers.h"
#include "platform/privacy_lines.h"
#include "platform/privacy_replace_file.h"

namespace zuvo::platform {

bool recordPrivacy(std::string_view service, PrivacyStatus status) {
  std::string path = privacyFile();
  if (path.empty()) return false;
  // Create the folders on the way; the answers are the user's own business.
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    fileops::mkdir(path.substr(0, slash).c_str(), 0700);
  auto lock = FileLock::take(path, /*create=*/true);
  if (!lock) return false;
  // The read and the rewrite both happen while the lock is held, so the new file is built from the
  // text as it stood under that lock.
  FileText text = lock->read(kPrivacyFileLimit);
  if (!text) return false;
  return replaceFile(path, withPrivacyLine(text.text, service, privacyWord(status)));
}

PrivacyStatus askPrivacy(std::string_view service, const PrivacyQuestion& question) {
  PrivacyStatus now = privacyStatus(service);
  if (now != PrivacyStatus::notDetermined) return now;
  auto answer = askOnTerminal(question);
  if (!answer) answer = askByNotification(question);
  if (answer == PrivacyAnswer::allow) recordPrivacy(service, PrivacyStatus::granted);
  if (answer == PrivacyAnswer::deny) recordPrivacy(service, PrivacyStatus::denied);
  // Rereading returns what the file now holds, so an unanswered or unsaved question still gives
  // notDetermined.
  return privacyStatus(service);
}

void requestPrivacy(std::string service, PrivacyQuestion question,
                    std::function<void(PrivacyStatus)> done) {
  // The lambda owns the moved-in service, question and done, because the detached thread outlives
  // this call.
  std::thread([service = std::move(service), question = std::move(question),
               done = std::move(done)] { done(askPrivacy(service, question)); })
      .detach();
}

}  // namespace zuvo::platform
