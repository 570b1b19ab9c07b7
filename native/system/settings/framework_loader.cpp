/*
 * At start-up, builds each framework object's path from the module folder and sets the brightness
 * refusal message; symbolAddress then opens the object at such a path with lazy binding and looks
 * the name up in it.
 */
#include "system/settings/framework_loader.h"

#include "platform/core/module_loader.h"
#include "system/settings/settings.h"

namespace zuvo::system {

std::string ioBluetooth;
std::string skyLight;
std::string displayServices;

void setSettingsValues() {
  const std::string frameworks = platform::moduleDir() + "/";
  ioBluetooth = frameworks + "IOBluetooth.so";
  skyLight = frameworks + "SkyLight.so";
  displayServices = frameworks + "DisplayServices.so";
  externalOnly =
      "This screen's brightness can't be set from Zuvo \u2014 an external display "
      "keeps its own.";
}

void* symbolAddress(const std::string& path, const char* name) {
  return platform::symbolIn(platform::openObject(path, platform::Binding::lazy), name);
}

}  // namespace zuvo::system
