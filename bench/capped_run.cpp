// What one run of heapsweep capped at 64 KiB costs, started as heapsweep-compare starts it: its
// heap and the probe preloaded, the probe's folder made and read, the run's report parsed and
// proven by its readings, and the sweep ended by the probe right after 64 KiB. Beside it, through
// the same runner: /bin/true (starting a program at all), a program that takes one block under
// the heap (the heap's own start-up), the capped run of a heap's first run, which also tries the
// heap's blocks in a child process, and the proof's folder alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "compare/heaps.h"
#include "compare/probe/heap_proof.h"
#include "compare/read/report_parser.h"
#include "compare/run/runner.h"

namespace {

constexpr std::uint64_t UP_TO = std::uint64_t{64} * 1024;

std::string program() {
  return std::string(HEAPSWEEP_BUILD_DIR) + "/heapsweep";
}

Heap heap_named(const std::string& name) {
  for (const KnownHeap& known : known_heaps()) {
    if (known.name == name) {
      const std::string file = known.library_file;
      return {name, file.empty() ? "" : "/usr/lib/" HEAPSWEEP_LIBRARY_ARCHITECTURE "/" + file};
    }
  }
  std::abort();
}

// The runs of /bin/true and of one_block have no proof of their heap: a heap library that the
// loader cannot preload is only warned of on standard error, and the program then runs, and is
// timed, under glibc. What went wrong, or "" for a run that started, exited 0 and wrote nothing
// on standard error.
std::string what_went_wrong(const RunOutcome& outcome, const RunRequest& request) {
  if (!outcome.started) {
    return request.argv.front() + " could not be started: " + outcome.start_error;
  }
  if (std::string failure = describe_failure(outcome, request.timeout_seconds); !failure.empty()) {
    return request.argv.front() + " " + failure;
  }
  if (!outcome.failure.empty()) {
    return request.argv.front() + ": " + outcome.failure;
  }
  if (!outcome.standard_error.empty()) {
    std::string said = outcome.standard_error;
    while (!said.empty() && said.back() == '\n') {
      said.pop_back();
    }
    return request.argv.front() + " wrote on standard error: " + said;
  }
  return "";
}

// Runs the request as each iteration, and ends the benchmark with the cause at the first run
// that did not run as asked, which would otherwise be timed as one that did.
void run_each_iteration(benchmark::State& state, const RunRequest& request) {
  for (auto _ : state) {
    const RunOutcome outcome = run_program(request);
    if (const std::string problem = what_went_wrong(outcome, request); !problem.empty()) {
      state.SkipWithError(problem.c_str());
      break;
    }
  }
}

// One run as the comparison makes it: returns the block its report ends with a refusal of
// (0: none), and sets `problem` where the run's proof failed or a line of its report has no
// reading.
std::uint64_t capped_run(HeapProof& proof, const Heap& heap, std::string& problem) {
  RunRequest request;
  request.argv = {program()};
  request.preload = proof_preload(proof, heap);
  request.settings = proof_settings(proof, heap, UP_TO);
  const RunOutcome outcome = run_program(request);
  const ParsedReport report = parse_report(outcome.standard_output);
  const RunProof proven = check_heap_proof(proof, heap, outcome, report, outcome.exit_status == 0);
  if (!proven.problem.empty() || proven.cycle_nanoseconds.size() != report.lines.size()) {
    problem = proven.problem.empty() ? "a line without its reading" : proven.problem;
  }
  return report.refused_block_size.value_or(0);
}

void true_through_runner(benchmark::State& state) {
  RunRequest request;
  request.argv = {"/bin/true"};
  run_each_iteration(state, request);
}

// The heap's own start-up: a program that takes one block, the heap preloaded, no probe.
void one_block(benchmark::State& state, const std::string& name) {
  const Heap heap = heap_named(name);
  RunRequest request;
  request.argv = {std::string(HEAPSWEEP_BUILD_DIR) + "/one_block"};
  if (!heap.library.empty()) {
    request.preload = {heap.library};
  }
  run_each_iteration(state, request);
}

// `tries_blocks`: every run is the heap's first, whose probe tries the heap's blocks in a child
// process; else the runs that follow it in a comparison, which try none.
void capped(benchmark::State& state, const std::string& name, bool tries_blocks) {
  HeapProof proof = start_heap_proof(program());
  const Heap heap = heap_named(name);
  std::string problem;
  if (proof.error.empty()) {
    capped_run(proof, heap, problem);  // the heap's first run
  }
  if (!proof.error.empty() || !problem.empty()) {
    state.SkipWithError(proof.error.empty() ? problem.c_str() : proof.error.c_str());
    end_heap_proof(proof);
    return;
  }
  std::uint64_t refused = 0;
  for (auto _ : state) {
    if (tries_blocks) {
      proof.blocks_tried.clear();
    }
    refused = capped_run(proof, heap, problem);
  }
  if (!problem.empty()) {
    state.SkipWithError(problem.c_str());
  }
  state.counters["refused_KiB"] = static_cast<double>(refused) / 1024;
  end_heap_proof(proof);
}

// The comparison's side of the proof alone: the run's answer folder made and read, no run.
void proof_folder_alone(benchmark::State& state) {
  HeapProof proof = start_heap_proof(program());
  const Heap heap = heap_named("glibc");
  const RunOutcome nothing_ran;
  for (auto _ : state) {
    proof_settings(proof, heap, UP_TO);
    benchmark::DoNotOptimize(check_heap_proof(proof, heap, nothing_ran, {}, false));
  }
  end_heap_proof(proof);
}

}  // namespace

BENCHMARK(true_through_runner)->Name("/bin/true")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(proof_folder_alone)
    ->Name("the proof's folder alone, no run")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// Each heap's three: its start-up alone, its capped runs, and its first capped run.
#define HEAPSWEEP_BENCH_HEAP(heap)                            \
  BENCHMARK_CAPTURE(one_block, heap, #heap)                   \
      ->Name("one block/" #heap)                              \
      ->UseRealTime()                                         \
      ->Unit(benchmark::kMillisecond);                        \
  BENCHMARK_CAPTURE(capped, heap, #heap, false)               \
      ->Name("capped/" #heap)                                 \
      ->UseRealTime()                                         \
      ->Unit(benchmark::kMillisecond);                        \
  BENCHMARK_CAPTURE(capped, heap##_trying, #heap, true)       \
      ->Name("capped/" #heap ", first run: its blocks tried") \
      ->UseRealTime()                                         \
      ->Unit(benchmark::kMillisecond)
HEAPSWEEP_BENCH_HEAP(glibc);
HEAPSWEEP_BENCH_HEAP(tcmalloc);
HEAPSWEEP_BENCH_HEAP(jemalloc);
HEAPSWEEP_BENCH_HEAP(mimalloc);
