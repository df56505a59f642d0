// What each run of a comparison on commands did, workload by workload: the command as it ran,
// then every run's figures and how it ended, as Markdown for summary.md and HTML for the page.
#ifndef HEAPSWEEP_COMPARE_EXPORT_WORKLOAD_RUNS_H
#define HEAPSWEEP_COMPARE_EXPORT_WORKLOAD_RUNS_H

#include <string>
#include <vector>

#include "compare/analysis/statistics.h"
#include "compare/workload/workload.h"

// The rows of one workload's runs, plain text: heap, run, wall time, user, sys, peak memory,
// minor and major faults, its kept output, and "exited 0" or how it failed.
struct WorkloadRuns {
  Workload workload;
  std::string command;  // command_line_text of its argv
  std::vector<std::vector<std::string>> rows;
};

const std::vector<std::string>& workload_runs_header();

// One entry per workload, in the order given; a run of a workload not among them is left out.
std::vector<WorkloadRuns> workload_runs(const std::vector<Workload>& workloads,
                                        const std::vector<RunRecord>& runs);

std::string workload_runs_markdown(const std::vector<WorkloadRuns>& all);
std::string workload_runs_html(const std::vector<WorkloadRuns>& all);

#endif
