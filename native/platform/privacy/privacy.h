// The user's answers to "may this program use ...?", kept per service in one small file,
// $XDG_CONFIG_HOME/zuvo/privacy, one "service=word" line each ("calendars", "speech").
// A missing file or line means nobody has asked yet. Anyone may edit the file by hand.
//
// Two libraries: zuvo_platform_privacy_status reads (a plain file read, cheap enough for every
// request); zuvo_platform_privacy_ask puts the question to the user and records the answer (GLib/GIO:
// programs that must start fast reach it only through a dlopen'd module).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace zuvo::platform {

enum class PrivacyStatus { notDetermined = 0, restricted = 1, denied = 2, granted = 3, writeOnly = 4 };

// The word kept in the file for a status, and back. A word we do not know reads as denied:
// a damaged answer must never open access.
std::string_view privacyWord(PrivacyStatus status);
PrivacyStatus privacyStatusFromWord(std::string_view word);

// Absolute path of the answers file ("" when neither XDG_CONFIG_HOME nor a home is known).
std::string privacyFile();

// The recorded answer for `service`, read afresh from the file on every call.
PrivacyStatus privacyStatus(std::string_view service);

// --- zuvo_platform_privacy_ask ---------------------------------------------------------------------

// What the user is shown: a one-line summary ("Zuvo would like to access your calendars.")
// and the program's own explanation of why (its usage text).
struct PrivacyQuestion {
  std::string summary;
  std::string detail;
};

// Asks the user, unless an answer is already recorded, and records what they say: on the
// controlling terminal when the process has one, else as a desktop notification with
// "Allow" and "Don't Allow" when the session bus has a notification server that shows
// actions, else not at all. Blocks for as long as the user takes. Returns the status
// recorded afterwards (still notDetermined when nothing could be asked or the user
// dismissed the question).
PrivacyStatus askPrivacy(std::string_view service, const PrivacyQuestion& question);

// askPrivacy on a thread of its own; `done` runs once on that thread when it is settled.
void requestPrivacy(std::string service, PrivacyQuestion question,
                    std::function<void(PrivacyStatus)> done);

// Records `status` for `service` (read-modify-write under a lock, replaced atomically).
// Fails when the file can't be written.
Status recordPrivacy(std::string_view service, PrivacyStatus status);

}  // namespace zuvo::platform
