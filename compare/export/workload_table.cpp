#include "compare/export/workload_table.h"

std::string workload_table_text(const Analysis& analysis) {
  std::string text = "| workload | heap | runs |\n|---|---|---:|\n";
  for (const MeasureSummary& summary : analysis.workload_summaries) {
    if (summary.measure == Measure::WALL_TIME) {
      text += "| " + summary.workload + " | " + summary.heap + " | " +
              std::to_string(summary.completed_runs) + " |\n";
    }
  }
  return text;
}
