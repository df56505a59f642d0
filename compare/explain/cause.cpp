#include "compare/explain/cause.h"

#include <algorithm>
#include <cmath>

#include "compare/analysis/verdict_line.h"

namespace {

// Below this many pages a block's faults are too few to read as a share of its pages.
constexpr std::uint64_t FEWEST_PAGES_FOR_A_SHARE = 16;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::uint64_t pages_of(std::uint64_t block_size) {
  return (block_size + PAGE_BYTES - 1) / PAGE_BYTES;
}

std::string rounded(double value) {
  const double r = std::round(value * 10) / 10;
  std::string text = std::to_string(r);
  text.erase(text.find('.') + 2);
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, ".0") == 0) {
    text.erase(text.size() - 2);
  }
  return text;
}

// The share of a block's pages faulted in, as words coarse enough that neighbouring sizes which
// fault alike read alike, so that one clause can serve a range of them.
std::string share_words(double share) {
  if (share >= 0.95) {
    return "faults in every page on every cycle";
  }
  if (share >= 0.45 && share <= 0.55) {
    return "faults in half of its pages";
  }
  if (share == 0) {
    return "faults in none of its pages";
  }
  if (share < 0.02) {
    return "faults in almost none of its pages";
  }
  if (share < 0.1) {
    return "faults in under a tenth of its pages";
  }
  return "faults in about " + rounded(std::round(share * 10) * 10) + "% of its pages";
}

struct Figures {
  bool large = false;      // every size has enough pages for a share
  double fault_share = 0;  // median of faults / pages, for large sizes
  double faults = 0;       // median faults per cycle
  double maps = 0;         // median mmap + mremap calls per cycle
  double unmaps = 0;       // median munmap calls per cycle
  double advice = 0;       // median madvise calls per cycle
  double breaks = 0;       // median brk calls per cycle
};

bool figures_of(const std::vector<CycleCost>& cycles, const std::vector<std::uint64_t>& sizes,
                Figures& figures) {
  std::vector<double> shares;
  std::vector<double> faults;
  std::vector<double> maps;
  std::vector<double> unmaps;
  std::vector<double> advice;
  std::vector<double> breaks;
  figures.large = true;
  for (const std::uint64_t size : sizes) {
    const auto cycle = std::find_if(cycles.begin(), cycles.end(),
                                    [&](const CycleCost& c) { return c.block_size == size; });
    if (cycle == cycles.end()) {
      return false;
    }
    figures.large = figures.large && pages_of(size) >= FEWEST_PAGES_FOR_A_SHARE;
    const auto f = static_cast<double>(cycle->minor_faults + cycle->major_faults);
    shares.push_back(f / static_cast<double>(pages_of(size)));
    faults.push_back(f);
    maps.push_back(static_cast<double>(cycle->calls.mmap.calls + cycle->calls.mremap.calls));
    unmaps.push_back(static_cast<double>(cycle->calls.munmap.calls));
    advice.push_back(static_cast<double>(cycle->calls.madvise.calls));
    breaks.push_back(static_cast<double>(cycle->calls.brk.calls));
  }
  if (sizes.empty()) {
    return false;
  }
  figures.fault_share = median(shares);
  figures.faults = median(faults);
  figures.maps = median(maps);
  figures.unmaps = median(unmaps);
  figures.advice = median(advice);
  figures.breaks = median(breaks);
  return true;
}

// "1 page fault per cycle", "2 page faults per cycle", "0.5 page faults per cycle".
std::string per_cycle(double count, const std::string& one, const std::string& many) {
  const std::string figure = rounded(count);
  return figure + " " + (figure == "1" ? one : many) + " per cycle";
}

// The memory calls of a cycle, e.g. "maps and unmaps each block", "makes 2 mmap and 1 madvise
// per cycle, moves the break once per cycle".
std::string calls_words(const Figures& f) {
  if (f.maps == 0 && f.unmaps == 0 && f.advice == 0 && f.breaks == 0) {
    return "makes no memory system call";
  }
  const bool each_block = f.maps == 1 && f.unmaps == 1;
  std::vector<std::string> counted;
  if (!each_block && f.maps > 0) {
    counted.push_back(rounded(f.maps) + " mmap");
  }
  if (!each_block && f.unmaps > 0) {
    counted.push_back(rounded(f.unmaps) + " munmap");
  }
  if (f.advice > 0) {
    counted.push_back(rounded(f.advice) + " madvise");
  }
  std::vector<std::string> parts;
  if (each_block) {
    parts.emplace_back("maps and unmaps each block");
  }
  if (!counted.empty()) {
    std::string list;
    for (std::size_t i = 0; i < counted.size(); ++i) {
      list += (i == 0 ? "" : i + 1 == counted.size() ? " and " : ", ") + counted[i];
    }
    parts.push_back("makes " + list + " per cycle");
  }
  if (f.breaks > 0) {
    parts.push_back("moves the break " +
                    (f.breaks == 1 ? std::string("once") : rounded(f.breaks) + " times") +
                    " per cycle");
  }
  std::string words;
  for (const std::string& part : parts) {
    words += (words.empty() ? "" : ", ") + part;
  }
  return words;
}

std::string faults_words(const Figures& f) {
  if (f.large) {
    return share_words(f.fault_share);
  }
  return f.faults == 0 ? "no page fault" : per_cycle(f.faults, "page fault", "page faults");
}

// What a heap's faults come to in a clause about it: "takes 2 page faults per cycle", or, above
// a few pages, the share of its pages ("faults in half of its pages").
std::string fault_clause(const Figures& f) {
  return f.large ? faults_words(f) : "takes " + faults_words(f);
}

std::string behaviour_words(const Figures& f) {
  return calls_words(f) + " and " + fault_clause(f);
}

// The other heap's faults, said after the first's: "none" for no fault at a size below a page
// share, so that "tcmalloc takes 2 page faults per cycle, glibc none" reads whole.
std::string second_fault_clause(const Figures& f) {
  return !f.large && f.faults == 0 ? "none" : fault_clause(f);
}

const HeapExplanation* explained(const Explanation& explanation, const std::string& heap) {
  const auto found = std::find_if(explanation.heaps.begin(), explanation.heaps.end(),
                                  [&](const HeapExplanation& h) { return h.heap == heap; });
  return found == explanation.heaps.end() ? nullptr : &*found;
}

}  // namespace

std::string behaviour_of(const std::vector<CycleCost>& cycles,
                         const std::vector<std::uint64_t>& sizes) {
  Figures figures;
  return figures_of(cycles, sizes, figures) ? behaviour_words(figures) : "";
}

std::string cause_clause(const std::string& baseline, const std::vector<CycleCost>& baseline_cycles,
                         const std::string& heap, const std::vector<CycleCost>& heap_cycles,
                         const std::vector<std::uint64_t>& sizes) {
  Figures a;
  Figures b;
  if (!figures_of(baseline_cycles, sizes, a) || !figures_of(heap_cycles, sizes, b)) {
    return "";
  }
  // The words say what is the same: a clause said of both is true of each as measured, so two
  // heaps are alike only where each one's own words read the same.
  const std::string calls_a = calls_words(a);
  const std::string faults_a = fault_clause(a);
  const bool same_calls = calls_a == calls_words(b);
  const bool same_faults = faults_a == fault_clause(b);
  if (same_calls && same_faults) {
    return "each " + behaviour_words(a) + ": the difference lies in the heaps' own work";
  }
  if (same_calls) {
    // The heap that faults more first: that is the difference the clause is about.
    const bool heap_more = b.faults > a.faults;
    const std::string& first = heap_more ? heap : baseline;
    const std::string& second = heap_more ? baseline : heap;
    return "each " + calls_a + "; " + first + " " + fault_clause(heap_more ? b : a) + ", " +
           second + " " + second_fault_clause(heap_more ? a : b);
  }
  return baseline + " " + behaviour_words(a) + ", " + heap + " " + behaviour_words(b);
}

void add_causes(Analysis& analysis, const Explanation& explanation) {
  const HeapExplanation* base = explained(explanation, analysis.baseline);
  if (base == nullptr) {
    return;
  }
  for (HeapVerdict& verdict : analysis.verdicts) {
    const HeapExplanation* other = explained(explanation, verdict.heap);
    if (other == nullptr) {
      continue;
    }
    // Each size's cause, so that sizes which differ for different reasons are not one range.
    verdict.line =
        verdict_line(verdict.heap, analysis.baseline, verdict.by_size, [&](std::uint64_t size) {
          return cause_clause(base->heap, base->cycles, other->heap, other->cycles, {size});
        });
  }
}
