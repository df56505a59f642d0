// The runner's outcome of a real child: what wait4 says about it, and how it ended.
#include "compare/run/runner.h"

#include <gtest/gtest.h>

namespace {

TEST(Runner, KeepsTheFinishedChildsResourceUsageAndWallTime) {
  RunRequest request;
  // Touches 8 MiB, so that its peak resident size and page faults are well above nothing.
  request.argv = {"/bin/sh", "-c", "head -c 8388608 /dev/zero | tr '\\0' x > /dev/null; exit 3"};
  const RunOutcome outcome = run_program(request);
  ASSERT_TRUE(outcome.started) << outcome.start_error;
  EXPECT_EQ(outcome.exit_status, 3);
  EXPECT_EQ(describe_failure(outcome, request.timeout_seconds), "exited with status 3");
  EXPECT_GT(outcome.wall_seconds, 0);
  EXPECT_GT(outcome.usage.peak_resident_kib, 0);
  EXPECT_GT(outcome.usage.minor_faults, 0);
  EXPECT_GT(outcome.usage.user_seconds + outcome.usage.system_seconds, 0);
  EXPECT_GT(outcome.usage.voluntary_switches + outcome.usage.involuntary_switches, 0);
}

TEST(Runner, SaysWhyAProgramCannotStart) {
  RunRequest request;
  request.argv = {"/nonexistent/heapsweep"};
  const RunOutcome outcome = run_program(request);
  EXPECT_FALSE(outcome.started);
  EXPECT_EQ(describe_failure(outcome, request.timeout_seconds),
            "could not be started: No such file or directory");
}

}  // namespace
