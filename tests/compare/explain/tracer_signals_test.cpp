// The traced run's program gets every signal at its default, as a measured run's does: a
// comparison started under nohup, or one that catches its ending signals, once left the
// traced program ignoring SIGHUP and the signals beyond the five it reset.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "compare/explain/tracer.h"
#include "compare/run/interrupt.h"

namespace {

// The program's ignored signals, read from its own /proc/self/status.
std::uint64_t ignored_in_a_traced_program() {
  TraceRequest request;
  request.argv = {"/bin/sh", "-c", "grep '^SigIgn:' /proc/self/status"};
  request.environment = {"PATH=/usr/bin:/bin"};
  request.timeout_seconds = 30;
  const TracedRun run = run_traced(request);
  if (!run.refused.empty()) {
    return 0;
  }
  std::istringstream line(run.standard_output);
  std::string label;
  std::string mask;
  line >> label >> mask;
  return mask.empty() ? ~std::uint64_t{0} : std::stoull(mask, nullptr, 16);
}

TEST(TracerSignals, TheProgramGetsEveryEndingSignalAtItsDefault) {
  const std::vector<int> ignored = {SIGHUP, SIGUSR1, SIGALRM, SIGRTMIN + 2};
  std::vector<void (*)(int)> before;
  before.reserve(ignored.size());
  for (const int s : ignored) {
    before.push_back(std::signal(s, SIG_IGN));
  }
  const std::uint64_t mask = ignored_in_a_traced_program();
  for (std::size_t i = 0; i < ignored.size(); ++i) {
    std::signal(ignored[i], before[i]);
  }
  for (const int s : ignored) {
    EXPECT_EQ(mask & (std::uint64_t{1} << (s - 1)), 0U)
        << signal_name(s) << " stayed ignored in the traced program (SigIgn " << std::hex << mask
        << ")";
  }
}

}  // namespace
