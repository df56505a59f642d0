/*
 * Puts into words why one heap did better or worse than another on a workload, using the figures
 * of one explaining run of each. The path goes from looking up the two WorkloadCost records,
 * through a contrast that pairs the figures and marks which pairs are apart, to a sentence built
 * from the marked pairs alone. Page faults and peak memory are compared for any two runs, system
 * calls only where both were traced. Nothing here keeps state, so the same explanation gives the
 * same words.
 */
#include "compare/explain/workload_cause.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Floors for far_apart: below these differences a pair is not called a cause, however large its
// ratio, so 2 calls against 6 stays unsaid.
constexpr std::int64_t FEWEST_FAULTS_APART = 64;
constexpr std::int64_t FEWEST_CALLS_APART = 8;
constexpr std::int64_t FEWEST_KIB_APART = 1024;

// The pointer leads into `explanation` and holds only while its list of workloads is unchanged;
// null means that no run of this heap on this workload was kept.
const WorkloadCost* cost_of(const Explanation& explanation, const std::string& heap,
                            const std::string& workload) {
  const auto found =
      std::find_if(explanation.workloads.begin(), explanation.workloads.end(),
                   [&](const WorkloadCost& c) { return c.heap == heap && c.workload == workload; });
  return found == explanation.workloads.end() ? nullptr : &*found;
}

std::string memory_words(std::int64_t kib) {
  const double mib = static_cast<double>(kib) / 1024;
  if (mib >= 10) {
    return with_thousands(std::llround(mib)) + " MiB";
  }
  // Rounded once as whole tenths, then split by integer division: 1536 KiB is 1.5 MiB, 15 tenths,
  // printed as "1.5 MiB".
  const long long tenths = std::llround(mib * 10);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MiB";
}

std::string faults_words(std::int64_t faults) {
  return with_thousands(faults) + (faults == 1 ? " page fault" : " page faults");
}

}  // namespace

std::string with_thousands(std::int64_t value) {
  const std::string digits = std::to_string(std::llabs(value));
  std::string grouped = value < 0 ? "-" : "";
  for (std::size_t k = 0; k < digits.size(); ++k) {
    // A comma goes before a digit when the digits left, that one included, are a multiple of
    // three: in 12345 that is k = 2, giving "12,345". Without k > 0, 123 would begin with a comma.
    if (k > 0 && (digits.size() - k) % 3 == 0) {
      grouped += ',';
    }
    grouped += digits[k];
  }
  return grouped;
}

bool far_apart(std::int64_t a, std::int64_t b, std::int64_t least) {
  const std::int64_t low = std::min(a, b);
  const std::int64_t high = std::max(a, b);
  // Both tests must hold, and a difference of exactly `least` passes. The ratio is kept in
  // integers, high/low >= 5/4: with a `least` of 8, 100 and 125 are apart (500 >= 500), 100 and
  // 124 are not (496 < 500). A low of 0 leaves only the first test to decide.
  return high - low >= least && high * 4 >= low * 5;
}

WorkloadContrast contrast_of(const WorkloadCost& baseline, const WorkloadCost& heap) {
  WorkloadContrast c;
  // Takes the heap's figure first, in FigurePair's field order, the reverse of this function's own
  // parameters; swapping them would credit each heap with the other's cost.
  const auto pair = [](std::int64_t of_heap, std::int64_t of_baseline, std::int64_t least) {
    return FigurePair{of_heap, of_baseline, far_apart(of_heap, of_baseline, least)};
  };
  c.faults = pair(heap.usage.minor_faults + heap.usage.major_faults,
                  baseline.usage.minor_faults + baseline.usage.major_faults, FEWEST_FAULTS_APART);
  c.peak_kib =
      pair(heap.usage.peak_resident_kib, baseline.usage.peak_resident_kib, FEWEST_KIB_APART);
  c.traced = heap.traced && baseline.traced;
  // An untraced run has no call counts to compare, so the call fields keep their defaults and
  // contrast_words tests `traced` before it uses them.
  if (!c.traced) {
    return c;
  }
  c.heap_system_calls = system_calls_of(heap.calls);
  c.baseline_system_calls = system_calls_of(baseline.calls);
  const struct {
    const char* name;
    CallCount MemoryCalls::*count;
  } kinds[] = {{"mmap", &MemoryCalls::mmap},
               {"munmap", &MemoryCalls::munmap},
               {"madvise", &MemoryCalls::madvise},
               {"mremap", &MemoryCalls::mremap},
               {"brk", &MemoryCalls::brk}};
  // Starting below zero lets the first kind be taken even when no kind differs, so `call_kind` is
  // always named for traced runs. The widest absolute gap wins, and a tie keeps the earlier kind.
  std::int64_t widest = -1;
  for (const auto& kind : kinds) {
    const std::int64_t a = (heap.calls.*kind.count).calls;
    const std::int64_t b = (baseline.calls.*kind.count).calls;
    if (std::llabs(a - b) > widest) {
      widest = std::llabs(a - b);
      c.call_kind = kind.name;
      c.calls = pair(a, b, FEWEST_CALLS_APART);
    }
  }
  return c;
}

std::string contrast_words(const std::string& baseline, const std::string& heap,
                           const WorkloadContrast& c) {
  std::vector<std::string> parts;
  if (c.faults.apart) {
    parts.push_back(heap + " takes " + faults_words(c.faults.heap) + " per run, " + baseline + " " +
                    with_thousands(c.faults.baseline));
  }
  // Said first, a figure names both heaps; after the first, "against" keeps their order.
  if (c.traced && c.calls.apart) {
    const std::string calls =
        with_thousands(c.calls.heap) + " " + c.call_kind + (c.calls.heap == 1 ? " call" : " calls");
    parts.push_back(parts.empty() ? heap + " makes " + calls + " per run, " + baseline + " " +
                                        with_thousands(c.calls.baseline)
                                  : calls + " against " + with_thousands(c.calls.baseline));
  }
  if (c.peak_kib.apart) {
    const std::string heap_peak = memory_words(c.peak_kib.heap);
    const std::string baseline_peak = memory_words(c.peak_kib.baseline);
    parts.push_back(parts.empty()
                        ? heap + " peaks at " + heap_peak + ", " + baseline + " at " + baseline_peak
                        : "a peak of " + heap_peak + " against " + baseline_peak);
  }
  // With no pair apart, the baseline's figures stand for both heaps, which is why the words say
  // "about".
  if (parts.empty()) {
    std::string alike = "each takes about " + faults_words(c.faults.baseline);
    if (c.traced) {
      alike += " and " + with_thousands(c.baseline_system_calls) + " memory system calls";
    }
    return alike + " per run and peaks at about " + memory_words(c.peak_kib.baseline) +
           ": the difference lies in the heaps' own work";
  }
  std::string words = parts.front();
  for (std::size_t k = 1; k < parts.size(); ++k) {
    words += "; " + parts[k];
  }
  return words;
}

std::string workload_cause(const Explanation& explanation, const std::string& baseline,
                           const std::string& heap, const std::string& workload) {
  const WorkloadCost* base = cost_of(explanation, baseline, workload);
  const WorkloadCost* other = cost_of(explanation, heap, workload);
  if (base == nullptr || other == nullptr) {
    return "";
  }
  return contrast_words(baseline, heap, contrast_of(*base, *other));
}
