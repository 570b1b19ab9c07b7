// A libical component owned by the code that holds it, freed with it.
#pragma once

#include <libical/ical.h>

#include <memory>

namespace zuvo::platform {

struct ComponentFree {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

}  // namespace zuvo::platform
