// The time bound of rule walks (see startExpansionBudget in expand.h): the walks of
// rule_walks.cpp check it at every step, the spans of expand.cpp draw on a pool of their own.
#pragma once

namespace zuvo::platform {

// Far more than any window a person asks about, and a bound on a runaway rule: the steps
// one rule may take in one expansion.
constexpr long kMaxSteps = 5000000;

// True when the rule being expanded must stop. The clock is read every 256 steps only.
bool outOfTime();

// Starts the budget of one rule; false when the pool's time is spent already.
bool startRule();
void endRule();

// Ends the rule being walked when its walk is left, by whichever way.
struct RuleWalks {
  RuleWalks() = default;
  RuleWalks(const RuleWalks&) = delete;
  RuleWalks& operator=(const RuleWalks&) = delete;
  ~RuleWalks() { endRule(); }
};

struct Budget;

// Draws the walks made while it lives from the spans' pool.
struct SpanWalks {
  SpanWalks();
  SpanWalks(const SpanWalks&) = delete;
  SpanWalks& operator=(const SpanWalks&) = delete;
  ~SpanWalks();
  Budget* outer;
};

}  // namespace zuvo::platform
