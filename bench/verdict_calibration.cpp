// The verdict's calibration, measured through judge_readings on simulated runs: for each cell,
// the share of comparisons judged, called faster or slower (with its binomial standard error),
// and whose 95% interval holds the true ratio. First the cycle times: the verdict beside the
// other ways one could have judged them (the ratio of means by the delta method, the ratio of
// geometric means by Welch's t on logs, of 20%-trimmed means on logs by Yuen's test, of medians
// by the bootstrap, and Hodges-Lehmann on logs with Moses' interval). Then whole ticks, with
// the cells an audit of the tick verdict found wanting.
// Run on demand: build/release/bench/verdict_calibration [comparisons per cell, default 2000];
// tests/compare/analysis/calibration_test.cpp asserts a smaller sample of the same.
#include <algorithm>
#include <boost/math/distributions/students_t.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "compare/analysis/mean_time.h"
#include "compare/analysis/speed_ratio.h"
#include "compare/analysis/verdict.h"
#include "tests/compare/analysis/simulated_cycles.h"
#include "tests/compare/analysis/simulated_runs.h"

namespace {

// A ratio is the baseline's time over the heap's, so above 1 the heap is the faster one. An
// interval wholly above or below 1 is a call.
struct Interval {
  double estimate;
  double low;
  double high;
};

using Method =
    std::function<std::optional<Interval>(const std::vector<double>&, const std::vector<double>&)>;

double mean_of(const std::vector<double>& x) {
  double s = 0;
  for (const double v : x) {
    s += v;
  }
  return s / static_cast<double>(x.size());
}

// Divides by n - 1, so it needs at least two values; the mean is taken first, in a pass of its
// own.
double variance_of(const std::vector<double>& x) {
  const double m = mean_of(x);
  double s = 0;
  for (const double v : x) {
    s += (v - m) * (v - m);
  }
  return s / static_cast<double>(x.size() - 1);
}

// Takes positive times only: the log of 0 is minus infinity. Whole ticks can read 0, and the tick
// cells don't go through here.
std::vector<double> logs_of(const std::vector<double>& x) {
  std::vector<double> l;
  l.reserve(x.size());
  for (const double v : x) {
    l.push_back(std::log(v));
  }
  return l;
}

// A difference d of two estimates on the log scale with squared errors sb, sh and their degrees
// of freedom: exp(d -+ t se).
Interval welch_on_logs(double d, double sb, double sh, double fb, double fh) {
  // Welch-Satterthwaite: the less certain side weighs more. With sb = sh = 0.01 and 9 degrees of
  // freedom each, df is 0.0004 / 0.0000222 = 18; with one error far larger, df falls towards that
  // side's own. Needs sb + sh > 0, as two zero errors give 0 / 0.
  const double df = (sb + sh) * (sb + sh) / (sb * sb / fb + sh * sh / fh);
  const double half = two_sided_t_95(df) * std::sqrt(sb + sh);
  // Taking exp of the ends turns the difference of logs back into a ratio, so the interval is
  // symmetric in factors, not in distance: the estimate is the geometric mean of its ends.
  return {std::exp(d), std::exp(d - half), std::exp(d + half)};
}

// The clock is given as nanoseconds, as the cycle cells hold times, not ticks. A verdict without a
// ratio becomes nullopt, which run_cell counts as a comparison not judged.
std::optional<Interval> the_verdict(const std::vector<double>& b, const std::vector<double>& h) {
  const SizeVerdict v = judge_readings(1, b, h, Clock::NANOSECONDS);
  if (!v.ratio) {
    return std::nullopt;
  }
  return Interval{v.ratio->ratio, v.ratio->low, v.ratio->high};
}

// The log of a mean has a squared error of about variance / (n * mean^2), which puts the plain
// means on the log scale that welch_on_logs expects. The approximation is best when the error of
// the mean is small beside the mean, so heavy tails with few runs strain it.
std::optional<Interval> delta_method_means(const std::vector<double>& b,
                                           const std::vector<double>& h) {
  const double mb = mean_of(b);
  const double mh = mean_of(h);
  const auto nb = static_cast<double>(b.size());
  const auto nh = static_cast<double>(h.size());
  return welch_on_logs(std::log(mb / mh), variance_of(b) / (nb * mb * mb),
                       variance_of(h) / (nh * mh * mh), nb - 1, nh - 1);
}

// The difference of the mean logs is the log of the ratio of geometric means, so here the squared
// errors are the plain variance / n, with no approximation by the mean.
std::optional<Interval> geometric_means(const std::vector<double>& b,
                                        const std::vector<double>& h) {
  const std::vector<double> lb = logs_of(b);
  const std::vector<double> lh = logs_of(h);
  const auto nb = static_cast<double>(b.size());
  const auto nh = static_cast<double>(h.size());
  return welch_on_logs(mean_of(lb) - mean_of(lh), variance_of(lb) / nb, variance_of(lh) / nh,
                       nb - 1, nh - 1);
}

// What welch_on_logs needs of one side, with the error and the degrees of freedom already reduced
// for the values trimmed away.
struct Trimmed {
  double mean;
  double squared_error;
  double degrees_of_freedom;
};

// Yuen: the 20%-trimmed mean with its error from the winsorized variance.
Trimmed trimmed_of(std::vector<double> x) {
  // Sorting lets the trimming go by position; x is a copy, so the caller's sample keeps its order.
  std::sort(x.begin(), x.end());
  const std::size_t n = x.size();
  // The count cut from each end, rounded down: 10 runs give g = 2 and kept = 6, the values x[2] to
  // x[7].
  const auto g = static_cast<std::size_t>(std::floor(0.2 * static_cast<double>(n)));
  const std::size_t kept = n - 2 * g;
  std::vector<double> middle(x.begin() + static_cast<std::ptrdiff_t>(g),
                             x.end() - static_cast<std::ptrdiff_t>(g));
  // Winsorizing pulls the cut values in to the nearest kept one instead of dropping them, so the
  // sample keeps its n values. For 10 runs the two lowest become x[2] and the two highest x[7].
  // The bounds are read from x, which this loop doesn't change.
  std::vector<double> winsorized = x;
  for (double& v : winsorized) {
    v = std::clamp(v, x[g], x[n - 1 - g]);
  }
  const auto k = static_cast<double>(kept);
  // For 10 runs this is 9 * variance / (6 * 5), with 5 degrees of freedom. The variance is over
  // all n winsorized values, while the divisor and the degrees of freedom follow the kept count.
  return {mean_of(middle), (static_cast<double>(n) - 1) * variance_of(winsorized) / (k * (k - 1)),
          k - 1};
}

std::optional<Interval> trimmed_means(const std::vector<double>& b, const std::vector<double>& h) {
  const Trimmed tb = trimmed_of(logs_of(b));
  const Trimmed th = trimmed_of(logs_of(h));
  return welch_on_logs(tb.mean - th.mean, tb.squared_error, th.squared_error, tb.degrees_of_freedom,
                       th.degrees_of_freedom);
}

std::optional<Interval> bootstrap_medians(const std::vector<double>& b,
                                          const std::vector<double>& h) {
  // NOLINTNEXTLINE(cert-msc32-c,cert-msc51-cpp): the same resamples every run.
  static std::mt19937_64 random(99);
  // The generator above is static, so it runs on from one comparison to the next instead of
  // repeating the same picks, and it takes no draws from the generator that makes the samples.
  std::vector<double> ratios;
  std::vector<double> rb(b.size());
  std::vector<double> rh(h.size());
  // Each round redraws both sides with replacement at their own sizes, so the spread of the ratios
  // carries the uncertainty of both medians.
  for (int i = 0; i < 999; ++i) {
    for (double& v : rb) {
      v = b[random() % b.size()];
    }
    for (double& v : rh) {
      v = h[random() % h.size()];
    }
    ratios.push_back(median_of(rb) / median_of(rh));
  }
  std::sort(ratios.begin(), ratios.end());
  // Of 999 sorted ratios these are the 25th and the 975th, at 25/1000 and 975/1000: the middle
  // 95%. Another count of resamples needs other indices.
  return Interval{median_of(b) / median_of(h), ratios[24], ratios[974]};
}

// The estimate is the median of all nb * nh ratios of a baseline run to a heap run, 40000 at
// 200/200 runs. Only the interval comes from speed_ratio, so the two are worked out separately.
std::optional<Interval> hodges_lehmann(const std::vector<double>& b, const std::vector<double>& h) {
  std::vector<double> pairwise;
  for (const double x : b) {
    for (const double y : h) {
      pairwise.push_back(x / y);
    }
  }
  const SpeedRatio moses = speed_ratio(b, h);
  return Interval{median_of(pairwise), moses.low, moses.high};
}

// `comparisons` counts every pair of samples drawn; the other counters grow only for pairs that
// the method judged.
struct Tally {
  int comparisons = 0;
  int judged = 0;
  int called = 0;
  int covered = 0;
  int estimate_outside = 0;
};

void print_row(const std::string& cell, const std::string& method, std::size_t nb, std::size_t nh,
               const Tally& t) {
  // Guards the empty cases: with nothing judged, a share prints as 0 instead of dividing by zero.
  const auto share = [](int k, int n) { return n == 0 ? 0.0 : 100.0 * k / n; };
  // The called share is over all comparisons, unjudged ones included, whereas coverage below is
  // over the judged ones alone. 100 calls in 2000 print as 5.0% +- 0.5.
  const double p = t.comparisons == 0 ? 0 : static_cast<double>(t.called) / t.comparisons;
  const double se = 100 * std::sqrt(p * (1 - p) / std::max(1, t.comparisons));
  // A method that gives only its word has no interval to cover anything.
  const bool word_only = method.find("word only") != std::string::npos;
  char covered[16];
  std::snprintf(covered, sizeof covered, "%.1f%%", share(t.covered, t.judged));
  std::printf("| %s | %s | %zu/%zu | %.1f%% | %.1f%% +- %.1f | %s | %s |\n", cell.c_str(),
              method.c_str(), nb, nh, share(t.judged, t.comparisons), 100 * p, se,
              word_only ? "n/a" : covered,
              word_only ? "n/a" : std::to_string(t.estimate_outside).c_str());
}

// `ratio` is the true value that the intervals are checked against. `draw` is asked for the
// baseline first and then the heap; both come from one generator, so this order is part of what
// makes a run repeatable.
Tally run_cell(const std::function<std::vector<double>(bool, std::size_t)>& draw, double ratio,
               std::size_t nb, std::size_t nh, int comparisons, const Method& method) {
  Tally t;
  for (int i = 0; i < comparisons; ++i) {
    const std::vector<double> b = draw(true, nb);
    const std::vector<double> h = draw(false, nh);
    ++t.comparisons;
    const std::optional<Interval> r = method(b, h);
    if (!r) {
      continue;
    }
    ++t.judged;
    // A call is an interval that leaves out 1; an end exactly at 1 is no call. In an A/A cell the
    // true ratio is 1, so each judged comparison is either called or covered, and the called ones
    // are false calls.
    t.called += r->low > 1 || r->high < 1 ? 1 : 0;
    t.covered += r->low <= ratio && ratio <= r->high ? 1 : 0;
    t.estimate_outside += r->estimate < r->low || r->estimate > r->high ? 1 : 0;
  }
  return t;
}

struct CycleCell {
  std::string what;
  CycleShape shape;
  double ratio;
  std::size_t nb;
  std::size_t nh;
};

struct TickCell {
  std::string what;
  SimulatedHeap baseline;
  SimulatedHeap heap;
  std::size_t nb;
  std::size_t nh;
  bool with_welch = false;  // also Welch's t on the same ticks, for the power lost
};

}  // namespace

int main(int argc, char** argv) {
  // An argument that isn't a number reads as 0 comparisons, and the rows then print zeros.
  const int comparisons = argc > 1 ? static_cast<int>(std::strtol(argv[1], nullptr, 10)) : 2000;
  // NOLINTNEXTLINE(cert-msc32-c,cert-msc51-cpp): the same samples every run.
  std::mt19937_64 random(20261221);

  const CycleShape floor_shape{180, 40, 1.0};
  const CycleShape lognormal{0, 1000, 0.3};
  const CycleShape heavy{200, 300, 2.0};
  const CycleShape first_use{200, 200, 0.5, 0.3, 7000};
  const CycleShape slow_runs{0, 4000, 0.3, 0, 0, 0.05, 4};
  const std::vector<std::pair<std::string, CycleShape>> shapes = {
      {"near the floor (0.2 us)", floor_shape},
      {"log-normal", lognormal},
      {"heavy tail", heavy},
      {"first use in 30% of runs", first_use},
      {"5% of runs 4x slow", slow_runs}};
  std::printf("Cycle shapes (coefficient of variation of one run's time, by simulation):\n");
  for (const auto& [what, shape] : shapes) {
    std::printf("- %s: mean %.0f ns, CV %.2f\n", what.c_str(), shape.mean(), cv_of(shape, random));
  }
  std::vector<CycleCell> cycle_cells;
  for (const auto& [what, shape] : shapes) {
    for (const auto& [nb, nh] : std::vector<std::pair<std::size_t, std::size_t>>{
             {10, 10}, {10, 30}, {30, 30}, {200, 200}}) {
      cycle_cells.push_back({"A/A " + what, shape, 1, nb, nh});
    }
    cycle_cells.push_back({"1.25x " + what, shape, 1.25, 10, 10});
  }
  for (const std::size_t runs : {10, 20, 36, 50}) {
    cycle_cells.push_back({"1.25x log-normal", lognormal, 1.25, runs, runs});
    cycle_cells.push_back({"1.1x log-normal", lognormal, 1.1, runs, runs});
  }
  const std::vector<std::pair<std::string, Method>> methods = {
      {"**the verdict: geometric means, permutation**", the_verdict},
      {"means, delta method", delta_method_means},
      {"geometric means, Welch", geometric_means},
      {"20%-trimmed on logs, Yuen", trimmed_means},
      {"medians, bootstrap", bootstrap_medians},
      {"Hodges-Lehmann on logs, Moses", hodges_lehmann}};
  std::printf(
      "\n| cycle cell | method | runs | judged | called | covered | estimate outside |\n"
      "|---|---|---|---:|---:|---:|---:|\n");
  for (const CycleCell& c : cycle_cells) {
    // The factor slows the baseline, not the heap, so "1.25x" means a heap that is truly faster
    // and a true ratio of 1.25, matching baseline over heap in Interval.
    const auto draw = [&](bool baseline, std::size_t runs) {
      return simulated_cycles(c.shape, baseline ? c.ratio : 1, runs, random);
    };
    // Each method draws fresh samples from the shared generator, so rows of one cell differ by
    // sampling noise too, and adding or moving a cell or method changes the samples of the rows
    // after it.
    for (const auto& [name, method] : methods) {
      // Found by the text of the label, so renaming these two methods would lift their reduced
      // count.
      const bool quadratic =
          name.find("Hodges") != std::string::npos || name.find("bootstrap") != std::string::npos;
      // At 200/200 runs the default 2000 becomes 200 comparisons. print_row takes the count from
      // the tally, so the standard error widens to match, by about 3.2 times.
      const int n = quadratic && c.nb > 100 ? comparisons / 10 : comparisons;
      print_row(c.what, name, c.nb, c.nh, run_cell(draw, c.ratio, c.nb, c.nh, n, method));
    }
  }

  // A cell that gives a heap only its mean leaves the rest to SimulatedHeap's defaults, so the
  // spread in its label has to agree with them.
  std::vector<TickCell> tick_cells = {
      {"A/A 30 ticks 5%", {30}, {30}, 10, 10},
      {"1.1x 30 ticks 5%", {33}, {30}, 10, 10},
      {"A/A 8 ticks 10%, a fifth of runs 3x", {8, 0.1, 0.2, 3}, {8, 0.1, 0.2, 3}, 10, 10},
      {"A/A 30 ticks 5%, 10% of runs 2x", {30, 0.05, 0.1, 2}, {30, 0.05, 0.1, 2}, 10, 30},
      {"A/A 30 ticks 5%, 10% of runs 2x", {30, 0.05, 0.1, 2}, {30, 0.05, 0.1, 2}, 30, 10},
      {"A/A 1 tick 5%", {1}, {1}, 10, 10},
      {"A/A 2 ticks 1%", {2, 0.01}, {2, 0.01}, 10, 10},
      {"A/A 5 ticks 5%", {5}, {5}, 10, 10},
      {"1.1x 5 ticks 5%", {5.5}, {5}, 10, 10, true},
      {"2x 0.7 ticks", {1.4}, {0.7}, 10, 10, true},
      {"2x 0.7 ticks", {1.4}, {0.7}, 30, 30, true},
      {"A/A 0.6 ticks", {0.6}, {0.6}, 51, 51},
      {"A/A 0.3 ticks", {0.3}, {0.3}, 200, 200},
      {"A/A 1.2 ticks no spread", {1.2, 0}, {1.2, 0}, 10, 10},
  };
  // Rare stalls at growing counts: with 2% of runs stalling, a side of 10 runs expects 0.2 stalls
  // and one of 300 expects 6, so small samples often differ by a single stall.
  for (const std::size_t runs : {10, 30, 100, 300}) {
    tick_cells.push_back({"A/A 0.5 ticks, 2% of runs stall 10x",
                          {0.5, 0.05, 0.02, 10},
                          {0.5, 0.05, 0.02, 10},
                          runs,
                          runs});
  }
  // Rarer and longer stalls: 0.3, 1.5 and 6 expected per side at these counts.
  for (const std::size_t runs : {100, 500, 2000}) {
    tick_cells.push_back({"A/A 0.2 ticks, 0.3% of runs stall 25x",
                          {0.2, 0.05, 0.003, 25},
                          {0.2, 0.05, 0.003, 25},
                          runs,
                          runs});
  }
  // Goes through judge_size, the verdict on whole ticks, where the_verdict uses judge_readings.
  const Method ticks_verdict = [](const std::vector<double>& b, const std::vector<double>& h) {
    const SizeVerdict v = judge_size(1, b, h);
    return v.ratio ? std::optional<Interval>(Interval{v.ratio->ratio, v.ratio->low, v.ratio->high})
                   : std::nullopt;
  };
  const Method welch = [](const std::vector<double>& b, const std::vector<double>& h) {
    const double mb = mean_of(b);
    const double mh = mean_of(h);
    const double sb = variance_of(b) / static_cast<double>(b.size());
    const double sh = variance_of(h) / static_cast<double>(h.size());
    // With every reading equal on both sides t would divide by zero, and a heap mean of 0 ticks
    // leaves no ratio; both count as not judged.
    if (!(sb + sh > 0) || !(mh > 0)) {
      return std::optional<Interval>();
    }
    const double df =
        (sb + sh) * (sb + sh) /
        (sb * sb / static_cast<double>(b.size() - 1) + sh * sh / static_cast<double>(h.size() - 1));
    const double t = (mb - mh) / std::sqrt(sb + sh);
    const bool called = std::abs(t) > two_sided_t_95(df);
    // Only its word counts here: an interval that leaves out 1 exactly when it calls.
    return std::optional<Interval>(
        Interval{mb / mh, called ? (t > 0 ? 1.5 : 0.5) : 0.5, called ? (t > 0 ? 2.0 : 0.7) : 2.0});
  };
  std::printf(
      "\n| tick cell | method | runs | judged | called | covered | estimate outside |\n"
      "|---|---|---|---:|---:|---:|---:|\n");
  for (const TickCell& c : tick_cells) {
    // The means alone give the true ratio because both heaps of a cell share the same spread and
    // slow runs, which cancel: 33 / 30 = 1.1.
    const double ratio = c.baseline.mean_ticks / c.heap.mean_ticks;
    const auto draw = [&](bool baseline, std::size_t runs) {
      return simulated_ticks(baseline ? c.baseline : c.heap, runs, random);
    };
    print_row(c.what, "the verdict", c.nb, c.nh,
              run_cell(draw, ratio, c.nb, c.nh, comparisons, ticks_verdict));
    if (c.with_welch) {
      print_row(c.what, "Welch's t, no gate (word only)", c.nb, c.nh,
                run_cell(draw, ratio, c.nb, c.nh, comparisons, welch));
    }
  }
}
