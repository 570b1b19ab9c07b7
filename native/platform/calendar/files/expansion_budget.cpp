#include "platform/calendar/files/expansion_budget.h"

#include <chrono>

#include "platform/calendar/files/expand.h"

namespace zuvo::platform {

namespace {

constexpr auto kRuleTime = std::chrono::milliseconds(200);
constexpr auto kQueryTime = std::chrono::milliseconds(1500);

}  // namespace

// The time that expanding may take: per rule, and for all the walks of one query together.
// Only time spent walking rules counts, not reading files or building the index: a query
// on a slow disk or a busy machine still expands its series. The spans that building the
// index works out draw on a pool of their own; when it is spent, spans are left open and
// the series are looked at in every window instead.
struct Budget {
  std::chrono::steady_clock::duration spent{};
  std::chrono::steady_clock::time_point ruleStart{},
      ruleEnd = std::chrono::steady_clock::time_point::max();
  bool walking = false;
  long checks = 0;
};

namespace {

thread_local Budget queryBudget, spanBudget;
thread_local Budget* budget = &queryBudget;

}  // namespace

bool outOfTime() {
  if (++budget->checks % 256 != 0) return false;
  auto now = std::chrono::steady_clock::now();
  return now >= budget->ruleEnd || budget->spent + (now - budget->ruleStart) >= kQueryTime;
}

void endRule() {
  if (!budget->walking) return;
  budget->spent += std::chrono::steady_clock::now() - budget->ruleStart;
  budget->walking = false;
}

bool startRule() {
  endRule();
  if (budget->spent >= kQueryTime) return false;
  auto now = std::chrono::steady_clock::now();
  budget->ruleStart = now;
  budget->ruleEnd = now + kRuleTime;
  budget->walking = true;
  budget->checks = 0;
  return true;
}

SpanWalks::SpanWalks() : outer(budget) { budget = &spanBudget; }

SpanWalks::~SpanWalks() { budget = outer; }  // each walk ended its own rule (RuleWalks)

void startExpansionBudget() {
  queryBudget = Budget();
  spanBudget = Budget();
}

}  // namespace zuvo::platform
