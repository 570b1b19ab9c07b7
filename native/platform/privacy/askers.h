// The ways of putting a privacy question to the user, tried in order by askPrivacy.
#pragma once

#include <optional>

#include "platform/privacy/privacy.h"

namespace zuvo::platform {

enum class PrivacyAnswer { allow, deny, dismissed };

// On the controlling terminal; nothing when the process has none.
std::optional<PrivacyAnswer> askOnTerminal(const PrivacyQuestion& question);

// As a desktop notification with actions; nothing when there is no session bus or no
// notification server on it that shows actions.
std::optional<PrivacyAnswer> askByNotification(const PrivacyQuestion& question);

}  // namespace zuvo::platform
