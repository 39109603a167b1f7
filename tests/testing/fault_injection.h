// fault_injection.h: helpers for allocation-failure tests (the library is
// built with KOHALF_FAULT_INJECTION, which exports MemFailAfter and
// MemLiveBlocks).
#ifndef KOHALF_TESTS_TESTING_FAULT_INJECTION_H_
#define KOHALF_TESTS_TESTING_FAULT_INJECTION_H_

#include <functional>

#include "gtest/gtest.h"
#include "kohalf32.h"

namespace kohalf_testing {

// Makes the allocation after `successes` more successful ones fail, and
// clears any pending failure when it goes out of scope.
class FailAllocationAfter {
 public:
  explicit FailAllocationAfter(int successes) { MemFailAfter(successes); }
  ~FailAllocationAfter() { MemFailAfter(-1); }
  FailAllocationAfter(const FailAllocationAfter &) = delete;
  FailAllocationAfter &operator=(const FailAllocationAfter &) = delete;
};

// Runs `attempt` with allocation k failing, for k = 0, 1, 2, ... until an
// attempt returns true (it ran to the end without meeting the failure).
// `attempt` receives k and must release everything it made; afterwards no
// block may be left. Returns the number of allocations the sequence makes.
inline int SweepAllocationFailures(const std::function<bool(int)> &attempt, int limit = 1000) {
  const int before = MemLiveBlocks();
  for (int k = 0; k < limit; ++k) {
    bool finished;
    {
      FailAllocationAfter failure(k);
      finished = attempt(k);
    }
    EXPECT_EQ(MemLiveBlocks(), before) << "blocks left after failing allocation " << k;
    if (finished) return k;
  }
  ADD_FAILURE() << "sequence still failing after " << limit << " allocations";
  return limit;
}

}  // namespace kohalf_testing

#endif  // KOHALF_TESTS_TESTING_FAULT_INJECTION_H_
