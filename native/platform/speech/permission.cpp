/*
 * Maps privacy-store answers to the speech recogniser's authorisation values and asks for the
 * "speech" permission. requestSpeechPermission passes the question to requestPrivacy and converts
 * the resulting status before calling the handler.
 */
#include "platform/speech/permission.h"

#include "platform/core/info_plist.h"

namespace zuvo::platform {

AuthorizationStatus speechAuthorization(PrivacyStatus status) {
  switch (status) {
    case PrivacyStatus::notDetermined: return AuthorizationStatus::notDetermined;
    case PrivacyStatus::restricted: return AuthorizationStatus::restricted;
    case PrivacyStatus::granted: return AuthorizationStatus::authorized;
    // Write-only has no meaning for speech; it grants nothing here.
    case PrivacyStatus::denied:
    case PrivacyStatus::writeOnly: break;
  }
  return AuthorizationStatus::denied;
}

PrivacyQuestion speechPermissionQuestion() {
  // Without a usage description, the question's second part is an empty string.
  return {"Zuvo would like to recognise your speech.",
          infoPlistValue("NSSpeechRecognitionUsageDescription").value_or("")};
}

void requestSpeechPermission(std::function<void(AuthorizationStatus)> handler) {
  requestPrivacy(
      "speech", speechPermissionQuestion(),
      [handler = std::move(handler)](PrivacyStatus status) { handler(speechAuthorization(status)); });
}

}  // namespace zuvo::platform
