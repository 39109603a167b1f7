// allocation_sweep_test.cc: every allocation of every whole job fails in
// turn, through the public entry points: the call that meets it reports a
// documented status (or, for the two allocations of the table rebuild, the
// job carries on with the loaded table, as documented), and once the job
// has released its objects no block is left.
#include <cstdio>

#include "color/color_resources.h"
#include "entry/caller16.h"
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

// A job through the 16-bit argument frames: seventeen preview translators
// with a gamma option (past the token table's first block), a color object
// with a calibration option fed its selection and color table, its
// LutBlock and a hybrid halftoning object on it. Every allocation fails in
// turn, the bridge's own (bridge, token table, converted option lists) with
// the objects': the call that meets it answers 257 or 258 (0 for a LutBlock
// whose token cannot be had), no token is handed out for an object that is
// not there, and the job leaves no block.
bool BridgeJob() {
  using namespace kohalf_testing;
  Caller16 caller;
  if (caller.bridge() == nullptr) return false;
  bool finished = true;
  auto failed = [&finished](uint32_t status, const char *stage) {
    if (status == 0) return false;
    EXPECT_TRUE(status == 257 || status == 258) << stage << " failed with " << status;
    finished = false;
    return true;
  };
  const int16_t words[12] = {0, 0, 0, 0, 0, 0, 0, 1, 5, 0, 0, 0};
  const uint32_t device = caller.Put(DeviceForm(words));
  const int32_t gamma = 180;
  const uint32_t gammaList = caller.Put(OptionsForm({{1, caller.Put(&gamma, 4)}}));
  const uint8_t extra[6] = {};
  const uint32_t extraFar = caller.Put(extra, 6);

  std::vector<uint32_t> translators;
  for (int i = 0; i < 17 && finished; ++i) {
    const uint32_t variable = caller.Reserve(4);
    Args a;
    a.D32(device).D32(0).D32(0).D32(gammaList).D32(extraFar).D32(0).W16(1).D32(variable);
    if (failed(caller.Call(kPreviewNew, a.bytes), "PreviewNewThk")) {
      EXPECT_EQ(caller.Dword(variable), 0u);
    } else {
      translators.push_back(caller.Dword(variable));
    }
  }
  for (uint32_t t : translators) {
    Args d;
    d.D32(t);
    EXPECT_EQ(caller.Call(kPreviewDelete, d.bytes), 0u);
  }
  if (!finished) return false;

  const uint32_t block = caller.Put(CalibrationOptionData(0, {60, 40, 50, 50}));
  const uint32_t params = caller.Put(ParamsForm(3, 3, 1, 72));
  const uint32_t id = caller.Reserve(2);
  const uint32_t variable = caller.Reserve(4);
  Args a;
  a.D32(device).D32(0).D32(0).D32(caller.Put(OptionsForm({{512, block}}))).D32(params).D32(0).D32(0)
      .D32(id).D32(variable);
  if (failed(caller.Call(kCmNew, a.bytes), "CmNewThk")) {
    EXPECT_EQ(caller.Dword(variable), 0u);
    return false;
  }
  const uint32_t cm = caller.Dword(variable);
  const std::vector<uint8_t> resources[2] = {Bytes(JobSelection()), MakeColorTable(ColorTableRecipe{})};
  for (const std::vector<uint8_t> &r : resources) {
    Args s;
    s.D32(cm).D32(caller.Put(r)).D32(id);
    if (failed(caller.Call(kCmSetResource, s.bytes), "CmSetResourceThk")) break;
  }
  if (finished) {
    EXPECT_EQ(caller.Word(id), 980) << "the calibration option was lost";
    Args g;
    g.D32(cm);
    const uint32_t lut = caller.Call(kCmGetLut, g.bytes);
    if (lut == 0) {
      finished = false;
    } else {
      const uint32_t halftonerVariable = caller.Reserve(4);
      Args h;
      h.D32(params).D32(0).D32(lut).D32(0).D32(id).D32(halftonerVariable);
      if (!failed(caller.Call(kHalftoneNew, h.bytes), "HalftoneNewThk")) {
        Args d;
        d.D32(caller.Dword(halftonerVariable));
        EXPECT_EQ(caller.Call(kHalftoneDelete, d.bytes), 0u);
      } else {
        EXPECT_EQ(caller.Dword(halftonerVariable), 0u);
      }
    }
  }
  Args d;
  d.D32(cm);
  EXPECT_EQ(caller.Call(kCmDelete, d.bytes), 0u);
  return finished;
}

TEST(AllocationSweep, EveryAllocationOfABridgeJobFailsInTurn) {
  const int allocations = kohalf_testing::SweepAllocationFailures([](int) { return BridgeJob(); });
  EXPECT_GT(allocations, 20);
  std::printf("bridge job: %d allocations failed in turn\n", allocations);
}

}  // namespace
