// allocation_sweep_test.cc: every allocation of every whole job fails in
// turn, through the public entry points: the call that meets it reports a
// documented status (or, for the two allocations of the table rebuild, the
// job carries on with the loaded table, as documented), and once the job
// has released its objects no block is left.
#include <cstdio>

#include "gtest/gtest.h"
#include "kohalf32/entry/memory.h"
#include "reliability/job_sequences.h"
#include "testing/fault_injection.h"

namespace {

using kohalf_reliability::AllJobs;
using kohalf_reliability::Job;
using kohalf_reliability::JobOutcome;
using kohalf_reliability::RunJob;

// True when the failure set up by MemFailAfter is still pending, that is
// the job made fewer allocations than the failure waited for.
bool FailureStillPending() {
  MemHandle probe = kohalf::MemAlloc(1, false);
  if (probe == nullptr) return true;
  (void)kohalf::MemFree(probe);
  return false;
}

struct SweepResult {
  int allocations = 0;  // allocations of the whole job
  int reported = 0;     // failures reported by a call
  int silent = 0;       // failures the job absorbed
};

SweepResult Sweep(const Job &job) {
  SweepResult result;
  const int before = MemLiveBlocks();
  const JobOutcome clean = RunJob(job);
  EXPECT_EQ(clean.status, 0) << job.name << ": " << clean.stage;
  for (int k = 0; k < 500; ++k) {
    JobOutcome outcome;
    bool pending;
    {
      kohalf_testing::FailAllocationAfter failure(k);
      outcome = RunJob(job);
      pending = FailureStillPending();
    }
    EXPECT_EQ(MemLiveBlocks(), before) << job.name << ": blocks left after failing allocation " << k;
    if (pending) {
      EXPECT_EQ(outcome.status, 0) << job.name << " at " << k;
      EXPECT_EQ(outcome.output, clean.output) << job.name;
      result.allocations = k;
      return result;
    }
    if (outcome.status == 0) {
      ++result.silent;
    } else {
      ++result.reported;
      EXPECT_TRUE(outcome.documented)
          << job.name << ": allocation " << k << " failed " << outcome.stage << " with " << outcome.status;
    }
  }
  ADD_FAILURE() << job.name << ": still failing after 500 allocations";
  return result;
}

// The same for locks: lock k of the job fails (every block the module
// allocates is locked at once, so this reaches the lock-failure path of
// each allocation site); a lock failure is reported as 258 (256 by the
// threshold-matrix engine) or absorbed by the rebuild, and leaves nothing.
SweepResult SweepLocks(const Job &job) {
  SweepResult result;
  const int before = MemLiveBlocks();
  const JobOutcome clean = RunJob(job);
  for (int k = 0; k < 2000; ++k) {
    kohalf::MemFailNext(kohalf::MemFault::kLock, k);
    const JobOutcome outcome = RunJob(job);
    MemHandle probe = kohalf::MemAlloc(1, false);
    const bool pending = kohalf::MemLock(probe) == nullptr;
    kohalf::MemFailNext(kohalf::MemFault::kLock, -1);
    (void)kohalf::MemFree(probe);
    EXPECT_EQ(MemLiveBlocks(), before) << job.name << ": blocks left after failing lock " << k;
    if (pending) {
      EXPECT_EQ(outcome.output, clean.output) << job.name;
      result.allocations = k;
      return result;
    }
    if (outcome.status == 0) {
      ++result.silent;
    } else {
      ++result.reported;
      EXPECT_TRUE(outcome.status == 258 || outcome.status == 256)
          << job.name << ": lock " << k << " failed " << outcome.stage << " with " << outcome.status;
    }
  }
  ADD_FAILURE() << job.name << ": still failing after 2000 locks";
  return result;
}

TEST(AllocationSweep, EveryLockOfEveryJobFailsInTurn) {
  int locks = 0, reported = 0;
  for (const Job &job : AllJobs()) {
    const SweepResult r = SweepLocks(job);
    EXPECT_GT(r.reported, 0) << job.name;
    locks += r.allocations;
    reported += r.reported;
  }
  std::printf("%d locks failed in turn, %d reported\n", locks, reported);
}

TEST(AllocationSweep, EveryAllocationOfEveryJobFailsInTurn) {
  int sequences = 0, allocations = 0, silent = 0;
  for (const Job &job : AllJobs()) {
    const SweepResult r = Sweep(job);
    ++sequences;
    allocations += r.allocations;
    silent += r.silent;
    EXPECT_GT(r.allocations, 0) << job.name;
    // The table rebuild (its new table and its preview translator) is the
    // only place where a failed allocation is absorbed.
    EXPECT_LE(r.silent, 2) << job.name;
    std::printf("%-45s %3d allocations, %d reported, %d absorbed\n", job.name.c_str(), r.allocations,
                r.reported, r.silent);
  }
  std::printf("%d sequences, %d allocations failed in turn, %d absorbed by the rebuild\n", sequences,
              allocations, silent);
}

}  // namespace
