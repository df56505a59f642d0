// summary.md: the machine context, the side-by-side table and the verdict lines, in Markdown
// to paste into an issue or a review.
#ifndef HEAPSWEEP_COMPARE_EXPORT_SUMMARY_MARKDOWN_H
#define HEAPSWEEP_COMPARE_EXPORT_SUMMARY_MARKDOWN_H

#include <string>
#include <vector>

#include "compare/analysis/analyse.h"
#include "compare/workload/workload.h"

// `context` is the context already rendered as Markdown.
std::string summary_markdown(const Analysis& analysis, const std::string& context);

// The same for a comparison on commands: the table heap x workload in place of the sweep's, the
// verdict lines, then each workload's command and runs. Every text of the user's is escaped.
std::string workload_summary_markdown(const Analysis& analysis, const std::vector<RunRecord>& runs,
                                      const std::vector<Workload>& workloads,
                                      const std::string& context);

#endif
