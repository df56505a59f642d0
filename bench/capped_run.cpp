// What one run of heapsweep capped at 64 KiB costs, started as heapsweep-compare starts it: its
// heap and the probe preloaded, the probe's folder made and read, in a process group of its own
// under the address-space limit found for the heap. Beside it, /bin/true through the same
// runner (the floor: starting a program at all), and the run as it was started before, through
// prlimit and env under the limit found by doubling.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "compare/heaps.h"
#include "compare/probe/heap_proof.h"
#include "compare/read/report_parser.h"
#include "compare/run/capped_report.h"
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

RunOutcome capped_run(HeapProof& proof, const Heap& heap, std::optional<std::uint64_t> limit) {
  RunRequest request;
  request.argv = {program()};
  request.preload = proof_preload(proof, heap);
  request.settings = proof_settings(proof, heap, UP_TO);
  request.address_space_limit = limit;
  RunOutcome outcome = run_program(request);
  // As the comparison reads a measured run: its report and its readings.
  check_heap_proof(proof, heap, outcome, parse_report(outcome.standard_output),
                   outcome.exit_status == 0);
  return outcome;
}

std::optional<Trial> trial_under(HeapProof& proof, const Heap& heap, std::uint64_t limit) {
  return trial_of(parse_report(capped_run(proof, heap, limit).standard_output));
}

void true_through_runner(benchmark::State& state) {
  RunRequest request;
  request.argv = {"/bin/true"};
  for (auto _ : state) {
    benchmark::DoNotOptimize(run_program(request));
  }
}

void capped(benchmark::State& state, const std::string& name) {
  HeapProof proof = start_heap_proof(program());
  const Heap heap = heap_named(name);
  const std::optional<std::uint64_t> limit = find_address_limit(
      UP_TO, [&](std::uint64_t limit) { return trial_under(proof, heap, limit); });
  if (!proof.error.empty() || !limit) {
    state.SkipWithError(proof.error.empty() ? "no limit found" : proof.error.c_str());
    return;
  }
  std::uint64_t refused = 0;
  for (auto _ : state) {
    const RunOutcome outcome = capped_run(proof, heap, limit);
    refused = parse_report(outcome.standard_output).refused_block_size.value_or(0);
  }
  state.counters["limit_KiB"] = static_cast<double>(*limit) / 1024;
  state.counters["refused_KiB"] = static_cast<double>(refused) / 1024;
  end_heap_proof(proof);
}

// The same run without the probe: what the proof adds to a run.
void capped_unproven(benchmark::State& state, const std::string& name) {
  HeapProof proof = start_heap_proof(program());
  const Heap heap = heap_named(name);
  const std::optional<std::uint64_t> limit = find_address_limit(
      UP_TO, [&](std::uint64_t limit) { return trial_under(proof, heap, limit); });
  end_heap_proof(proof);
  if (!limit) {
    state.SkipWithError("no limit found");
    return;
  }
  RunRequest request;
  request.argv = {program()};
  if (!heap.library.empty()) {
    request.preload = {heap.library};
  }
  request.address_space_limit = limit;
  for (auto _ : state) {
    benchmark::DoNotOptimize(run_program(request));
  }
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

// As runs were started before: prlimit sets the limit on itself and runs env, which puts the
// heap and the probe in place and runs heapsweep; the limit doubled from 4 MiB until a run
// reached 64 KiB.
void through_prlimit_and_env(benchmark::State& state, const std::string& name) {
  HeapProof proof = start_heap_proof(program());
  const Heap heap = heap_named(name);
  std::uint64_t limit = std::uint64_t{4} << 20;
  while (trial_under(proof, heap, limit)->reached < UP_TO) {
    limit *= 2;
  }
  std::string preload;
  for (const std::string& entry : proof_preload(proof, heap)) {
    preload += (preload.empty() ? "" : ":") + entry;
  }
  for (auto _ : state) {
    RunRequest request;
    request.argv = {"/usr/bin/prlimit", "--as=" + std::to_string(limit), "--",
                    "/usr/bin/env",     "LD_PRELOAD=" + preload,         program()};
    request.settings = proof_settings(proof, heap, UP_TO);
    const RunOutcome outcome = run_program(request);
    check_heap_proof(proof, heap, outcome, parse_report(outcome.standard_output),
                     outcome.exit_status == 0);
  }
  state.counters["limit_KiB"] = static_cast<double>(limit) / 1024;
  end_heap_proof(proof);
}

}  // namespace

BENCHMARK(true_through_runner)->Name("/bin/true")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(through_prlimit_and_env, glibc, "glibc")
    ->Name("before: prlimit and env, glibc")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(capped, glibc, "glibc")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(capped_unproven, glibc, "glibc")
    ->Name("capped/glibc, without the probe")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(proof_folder_alone)
    ->Name("the proof's folder alone, no run")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(capped, tcmalloc, "tcmalloc")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(capped, jemalloc, "jemalloc")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(capped, mimalloc, "mimalloc")->UseRealTime()->Unit(benchmark::kMillisecond);
