// Two samples that no analysis should accept, for the tables of refused inputs.
#ifndef HEAPSWEEP_TESTS_COMPARE_ANALYSIS_HOSTILE_SAMPLES_H
#define HEAPSWEEP_TESTS_COMPARE_ANALYSIS_HOSTILE_SAMPLES_H

#include <ostream>
#include <string>
#include <vector>

struct HostileSamples {
  std::string what;
  std::vector<double> first;  // the baseline's, where there is one
  std::vector<double> second;
};

inline void PrintTo(const HostileSamples& samples, std::ostream* out) {
  *out << samples.what;
}

#endif
