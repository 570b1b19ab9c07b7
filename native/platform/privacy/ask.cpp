#include <limits.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <optional>
#include <thread>
#include <vector>

#include "platform/core/atomic_file.h"
#include "platform/core/files.h"
#include "platform/privacy/answer_lines.h"
#include "platform/privacy/askers.h"
#include "platform/privacy/privacy.h"

namespace zuvo::platform {
namespace {

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// Where a write to `path` lands: the path with every symbolic link on the way followed (users
// who keep their configuration as links into a dotfiles folder keep the link, and the answer is
// written to its target), and the users those links speak for. A link speaks for the owner of
// the folder holding it (in a sticky folder that anyone may write, for its own owner); links
// that root placed speak for nobody, root may write anywhere anyway.
struct WriteTarget {
  std::string path;
  std::vector<uid_t> linkOwners;
  bool tooManyLinks = false;
};

WriteTarget followLinks(const std::string& start) {
  WriteTarget target;
  std::deque<std::string> rest;
  auto pushFront = [&rest](const std::string& path) {
    std::vector<std::string> parts;
    for (size_t at = 0; at <= path.size();) {
      size_t slash = path.find('/', at);
      if (slash == std::string::npos) slash = path.size();
      if (slash > at) parts.push_back(path.substr(at, slash - at));
      at = slash + 1;
    }
    rest.insert(rest.begin(), parts.begin(), parts.end());
  };
  pushFront(start);
  std::string at;  // resolved so far; "" is the root folder
  int hops = 0;
  while (!rest.empty()) {
    std::string part = std::move(rest.front());
    rest.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      at.resize(at.rfind('/') == std::string::npos ? 0 : at.rfind('/'));
      continue;
    }
    std::string next = at + "/" + part;
    struct stat link;
    char buf[PATH_MAX];
    ssize_t n;
    if (lstat(next.c_str(), &link) != 0 || !S_ISLNK(link.st_mode) ||
        (n = readlink(next.c_str(), buf, sizeof buf)) <= 0 || static_cast<size_t>(n) >= sizeof buf) {
      at = std::move(next);  // a file, a folder, or nothing yet: taken as named
      continue;
    }
    if (++hops > 40) {
      target.tooManyLinks = true;
      break;
    }
    struct stat folder;
    if (stat(at.empty() ? "/" : at.c_str(), &folder) == 0) {
      bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
      uid_t speaksFor = shared ? link.st_uid : folder.st_uid;
      if (speaksFor != 0) target.linkOwners.push_back(speaksFor);
    }
    std::string to(buf, static_cast<size_t>(n));
    if (to[0] == '/') at.clear();
    pushFront(to);
  }
  target.path = at.empty() ? "/" : at;
  return target;
}

Error refused(const std::string& path) {
  return Error::withCode(
      "won't write " + path + " through a link: it is not the file of the link's owner", EPERM);
}

// Root writing into a folder of another user (sudo -E, su -m) does so as that user, file system
// wise: whatever that user changes on the way (a folder swapped for a link after it was looked
// at) can't lead the write anywhere the user could not write, and what is created is theirs.
class ActingAsFolderOwner {
 public:
  explicit ActingAsFolderOwner(const std::string& path) {
    if (geteuid() != 0) return;
    std::string folder = folderOf(path);
    struct stat st;
    while (stat(folder.c_str(), &st) != 0 && folder != "/") folder = folderOf(folder);
    if (folder == "/" && stat("/", &st) != 0) return;
    if (st.st_uid == 0) return;
    setfsgid(st.st_gid);
    setfsuid(st.st_uid);
    acting_ = true;
    // Both calls report the previous id whatever happens; asking again tells whether they held.
    ok_ = static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))) == st.st_uid &&
          static_cast<gid_t>(setfsgid(static_cast<gid_t>(-1))) == st.st_gid;
  }
  ~ActingAsFolderOwner() {
    if (!acting_) return;
    setfsuid(geteuid());
    setfsgid(getegid());
  }
  ActingAsFolderOwner(const ActingAsFolderOwner&) = delete;
  ActingAsFolderOwner& operator=(const ActingAsFolderOwner&) = delete;
  bool ok() const { return ok_; }

 private:
  bool acting_ = false, ok_ = true;
};

}  // namespace

Status recordPrivacy(std::string_view service, PrivacyStatus status) {
  std::string path = privacyFile();
  if (path.empty()) return Error::withCode("no home folder for the privacy answers", ENOENT);
  WriteTarget target = followLinks(path);
  if (target.tooManyLinks) return Error::withCode("too many links on the way to " + path, ELOOP);
  // A link is written through only to a file of the user it speaks for: root, running with a
  // configuration folder an ordinary user controls, must not replace a file of its own (or of
  // a third user) that the user's link points at. A file that is not there yet would be ours.
  std::optional<uid_t> owner;
  for (uid_t u : target.linkOwners) {
    if (owner && *owner != u) return refused(path);
    owner = u;
  }
  if (owner) {
    struct stat st;
    if (lstat(target.path.c_str(), &st) == 0 ? st.st_uid != *owner : geteuid() != *owner)
      return refused(path);
  }
  ActingAsFolderOwner as(target.path);
  if (!as.ok()) return Error::withCode("can't act as the owner of the folder of " + target.path, EPERM);
  // Create the folders on the way; the answers are the user's own business.
  if (Status made = makeDirectories(folderOf(target.path), 0700); !made) return made;
  auto lock = FileLock::take(target.path, /*create=*/true);
  if (!lock) return lock.error();
  // The file locked is the one that was looked at, not one put in its place since.
  if (owner && lock->owner() != *owner) return refused(path);
  auto text = lock->read(kPrivacyFileLimit);
  if (!text) return text.error();
  return replaceFile(target.path, withPrivacyLine(*text, service, privacyWord(status)));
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
