/*
 * Hands an explanation to the code that makes its CSV file and its chart, and passes failures back
 * as text, where an empty string means nothing went wrong.
 */
#include "compare/explain/explain_export.h"

#include "compare/explain/explain_chart.h"
#include "compare/explain/explain_csv.h"
#include "compare/export/file_writer.h"

std::string write_explanation_csv(const std::filesystem::path& dir,
                                  const Explanation& explanation) {
  // Workloads alone are enough for a file; with neither kind nothing is written, which counts as
  // success.
  if (explanation.heaps.empty() && explanation.workloads.empty()) {
    return "";
  }
  return write_new_file(dir / "explain.csv", explain_csv(explanation));
}

// One minor or major fault in a single cycle is enough to draw; without heaps the loops find none,
// so the gap is reported.
std::string explanation_chart_gap(const Explanation& explanation) {
  for (const HeapExplanation& heap : explanation.heaps) {
    for (const CycleCost& c : heap.cycles) {
      if (c.minor_faults + c.major_faults > 0) {
        return "";
      }
    }
  }
  return "no explained cycle faulted in a page";
}

std::string draw_explanation_chart(const GnuplotRun& run, const Explanation& explanation,
                                   const std::vector<std::string>& heaps,
                                   const std::filesystem::path& dir) {
  const std::string error = draw_explain_chart(run, explanation, heaps, dir);
  return error.empty() ? "" : "no explain chart: " + error;
}
