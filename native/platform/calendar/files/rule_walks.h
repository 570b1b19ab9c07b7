// The starts of a repeating event's occurrences, walked in the series' own frame: the rules
// that most files hold by plain date arithmetic, the others through libical's iterator, all
// within the time bound of expansion_budget.h.
#pragma once

#include <libical/ical.h>

#include <functional>
#include <vector>

#include "platform/calendar/files/item.h"
#include "platform/calendar/store.h"

namespace zuvo::platform {

// The rules of `e` that repeat, read once for all the walks of one expansion.
std::vector<icalrecurrencetype> rulesOf(const ItemEvent& e);

// Calls f(time) for the start of every occurrence of the master `e` in its own form, by its
// RDATEs and by `rules` (read from it), earliest first for each rule, until f returns false;
// onRule() before each rule's starts. False when a rule's walk was cut short (by the step or
// the time bound).
bool eachStart(const ItemEvent& e, const std::vector<icalrecurrencetype>& rules, Instant skipBefore,
               Instant stopAfter, const std::function<void()>& onRule,
               const std::function<bool(const CalTime&)>& f);

}  // namespace zuvo::platform
