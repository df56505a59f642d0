/*
 * Builds the Markdown summary as one string, in one form for a sweep and another for a comparison
 * on commands. Both open with the heaps' names and the machine context, then add their own table
 * and, where there are verdicts, a section naming the baseline. The command form ends with the
 * runs of each workload.
 */
#include "compare/export/summary_markdown.h"

#include "compare/export/side_by_side.h"
#include "compare/export/user_text.h"
#include "compare/export/workload_runs.h"
#include "compare/export/workload_table.h"

std::string summary_markdown(const Analysis& analysis, const std::string& context) {
  std::string heaps;
  for (const std::string& heap : analysis.heaps) {
    heaps += (heaps.empty() ? "" : ", ") + heap;
  }
  const Table table = side_by_side(analysis);
  std::string text = "# heapsweep-compare: " + heaps + "\n\n## Machine\n\n" + context + "\n";
  text += "## Throughput by block size\n\n" + table_markdown(table) + "\n";
  // The legend's lines start with marks that Markdown would read as list items.
  text += "```text\n" + table.legend + "\n```\n";
  if (!analysis.verdicts.empty()) {
    text += "\n## Verdict against " + analysis.baseline + "\n\n";
    for (const HeapVerdict& verdict : analysis.verdicts) {
      text += "- " + verdict.line + "\n";
    }
  }
  return text;
}

std::string workload_summary_markdown(const Analysis& analysis, const std::vector<RunRecord>& runs,
                                      const std::vector<Workload>& workloads,
                                      const std::string& context) {
  std::string heaps;
  for (const std::string& heap : analysis.heaps) {
    heaps += (heaps.empty() ? "" : ", ") + heap;
  }
  std::string text = "# heapsweep-compare: " + heaps + "\n\n## Machine\n\n" + context + "\n";
  text += "## Wall time and peak memory by workload\n\n" + workload_table_text(analysis, runs);
  // With no lines the heading is left out too. The lines are plain text, unlike `context`, so each
  // is escaped before it becomes a list item.
  if (const std::vector<std::string> lines = workload_verdict_lines(analysis); !lines.empty()) {
    text += "\n## Verdict against " + analysis.baseline + "\n\n";
    for (const std::string& line : lines) {
      text += "- " + markdown_escaped(line) + "\n";
    }
  }
  // Each workload's section brings its own leading line break and heading, so no separator is
  // needed here.
  return text + workload_runs_markdown(workload_runs(workloads, runs));
}
