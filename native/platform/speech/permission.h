// Speech-recognition permission, kept in the privacy store under "speech". When nobody has
// answered yet the user is asked, with the usage text embedded in the executable.
#pragma once

#include <functional>

#include "platform/privacy/privacy.h"
#include "platform/speech/speech.h"

namespace zuvo::platform {

// The recogniser's word for a privacy answer: only granted authorises.
AuthorizationStatus speechAuthorization(PrivacyStatus status);

// What the user is asked: the summary and the executable's NSSpeechRecognitionUsageDescription.
PrivacyQuestion speechPermissionQuestion();

// Settles the permission on a thread of its own (asking may wait for the user) and calls
// `handler` once, on that thread.
void requestSpeechPermission(std::function<void(AuthorizationStatus)> handler);

}  // namespace zuvo::platform
