// determinism_test.cc: the same job gives the same bytes run after run, in
// several threads at once (objects per thread), and the same in the 32-bit
// and 64-bit builds: every job's output is checked against a fingerprint
// kept here, which both builds must reproduce.
//
// To regenerate after an intended change of output:
//   KOHALF_PRINT_GOLDEN=1 reliability_determinism_test --gtest_filter='Determinism.Golden*'
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "reliability/job_sequences.h"

namespace {

using kohalf_reliability::AllJobs;
using kohalf_reliability::Fingerprint;
using kohalf_reliability::Job;
using kohalf_reliability::JobOutcome;
using kohalf_reliability::RunJob;

// Runs every job of AllJobs and checks its output bytes, first against stored hashes and then
// across parallel threads. The golden test looks each job up by name in this map, so renaming or
// adding a job means changing an entry here too. The thread test does not use the map; its
// reference is one sequential run of the same jobs. Some names share a value, such as matrix
// kernels 6, 7 and 8, so those jobs are expected to give identical output.
const std::map<std::string, uint64_t> kGolden = {
    {"color", 0x3005c5780e4b0f5full},
    {"color calibrated", 0xe3bc3039e1b1490cull},
    {"color calibrated BGR", 0x51618d6b2d5b5923ull},
    {"hybrid screening with diffusion", 0x3085dca24b26b46dull},
    {"hybrid color screening", 0xb490f0981ae0a084ull},
    {"hybrid single-plane screening", 0xd321f8835d3e660bull},
    {"hybrid two-level color", 0xc32278260723369aull},
    {"hybrid two-level single plane", 0xebcf3e386e9aac2full},
    {"hybrid color table standard", 0xcd2ea24e354eb24aull},
    {"hybrid color table wide", 0xcdc760fbb987d377ull},
    {"hybrid color table fine", 0xf6b42eddc1cfe05eull},
    {"hybrid color table fine alternate", 0x280a0cf750e9f64bull},
    {"hybrid color table standard alternate", 0xcd2ea24e354eb24aull},
    {"hybrid color table tall", 0x33b01e06c4e94130ull},
    {"hybrid single-plane diffusion standard", 0x61dfdebe754f6545ull},
    {"hybrid single-plane diffusion fine", 0xe3323b62263c0e94ull},
    {"hybrid single-plane diffusion tall", 0x8175d93fb3ac4f24ull},
    {"hybrid calibrated", 0xb254a27bf82d9b07ull},
    {"hybrid color table, separate error lines", 0x92911afaafe8ebcdull},
    {"matrix kernel 0", 0xd38242f2f3d591eaull},
    {"matrix kernel 1", 0x3e1612d60705a3cfull},
    {"matrix kernel 2", 0x3e1612d60705a3cfull},
    {"matrix kernel 3", 0x445172c6afe49ca6ull},
    {"matrix kernel 5", 0x41464175db7e5ce5ull},
    {"matrix kernel 6", 0x7c71c357ff294493ull},
    {"matrix kernel 7", 0x7c71c357ff294493ull},
    {"matrix kernel 8", 0x7c71c357ff294493ull},
    {"matrix kernel 10", 0xcd38210c61f0a039ull},
    {"matrix kernel 9 (single plane)", 0x581439e3a61bdab6ull},
    {"matrix kernel 2 RGB doubled", 0x13a2624d87021966ull},
    {"matrix kernel 6 inks paired", 0x8dd397f769f36a44ull},
    {"preview sharpening 1", 0x34390d62f42d0da5ull},
    {"preview sharpening 2", 0x3efdefd2673b2f1bull},
    {"preview sharpening 3", 0xc31293e7f34db633ull},
};

TEST(Determinism, GoldenFingerprintsOfEveryJob) {
  // Only the presence of the variable counts, so setting it to 0 also turns printing on.
  const bool print = std::getenv("KOHALF_PRINT_GOLDEN") != nullptr;
  for (const Job &job : AllJobs()) {
    const JobOutcome outcome = RunJob(job);
    ASSERT_EQ(outcome.status, 0) << job.name << ": " << outcome.stage;
    const uint64_t fingerprint = Fingerprint(outcome.output);
    // Prints in the syntax of a map entry and skips the comparison; the size check after the loop
    // still applies.
    if (print) {
      std::printf("    {\"%s\", 0x%016llxull},\n", job.name.c_str(), static_cast<unsigned long long>(fingerprint));
      continue;
    }
    const auto golden = kGolden.find(job.name);
    // Must come before the dereference below, since an unknown name yields end().
    ASSERT_NE(golden, kGolden.end()) << job.name << " has no fingerprint";
    EXPECT_EQ(fingerprint, golden->second) << job.name;
  }
  // The loop has shown that each job has an entry, so a size difference points to an entry whose
  // job is gone.
  EXPECT_EQ(kGolden.size(), AllJobs().size());
}

TEST(Determinism, SameBytesInEveryThreadAndEveryRun) {
  const std::vector<Job> jobs = AllJobs();
  std::vector<kohalf_reliability::Bytes> expected;
  for (const Job &job : jobs) expected.push_back(RunJob(job).output);

  // Each thread runs every job three times with its own objects, starting
  // at a different job so that different engines run side by side.
  constexpr int kThreads = 6;
  // One list per thread, all created before the threads start, so no thread touches another's list
  // and no lock is needed.
  std::vector<std::vector<int>> mismatches(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < jobs.size(); ++i) {
          // With 34 jobs, thread 5 starts at job 25 and wraps to job 0 after nine runs.
          const size_t j = (i + static_cast<size_t>(t) * 5) % jobs.size();
          const JobOutcome outcome = RunJob(jobs[j]);
          if (outcome.status != 0 || outcome.output != expected[j]) mismatches[t].push_back(static_cast<int>(j));
        }
      }
    });
  }
  // All threads must finish before their lists are read and before the locals they hold by
  // reference go away.
  for (auto &thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int j : mismatches[t]) ADD_FAILURE() << "thread " << t << ": " << jobs[j].name << " differs";
  }
}

}  // namespace
