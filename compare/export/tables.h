// The comparison's tables: every run's lines, and the summary, as CSV and as text.
#ifndef HEAPSWEEP_COMPARE_EXPORT_TABLES_H
#define HEAPSWEEP_COMPARE_EXPORT_TABLES_H

#include <string>
#include <vector>

#include "compare/analysis/measures.h"
#include "compare/analysis/statistics.h"

// heap,run,block_size,ticks,mb_per_s,refused: one row per report line; ticks and MB/s are
// empty for a line with the size column alone and for the refused size.
std::string runs_csv(const std::vector<RunRecord>& runs);

// heap,run,wall_seconds,user_seconds,system_seconds,peak_rss_kib,minor_faults,major_faults,
// voluntary_switches,involuntary_switches: what each measured run cost the system, as wait4
// reported it for the finished heapsweep.
std::string processes_csv(const std::vector<RunRecord>& runs);

// One row per heap and block size with the counts, the median, minimum and maximum of the ticks
// and of the MB/s, and then the mean ticks with their 95% interval, whether that mean is
// resolved (1) and the MB/s of it: the figures the table and the verdict use.
std::string summary_csv(const std::vector<SizeSummary>& summaries);

// A comparison on commands, in place of runs.csv's and summary.csv's sweep layouts:
// heap,workload,run,wall_seconds,user_seconds,system_seconds,peak_rss_kib,minor_faults,
// major_faults,voluntary_switches,involuntary_switches,failure: one row per run, its totals as
// wait4 gave them for the command and its children; failure empty for a run that exited 0.
// A workload's name and a failure are quoted as CSV quotes a field (RFC 4180).
std::string workload_runs_csv(const std::vector<RunRecord>& runs);

// heap,workload,measure,unit,completed_runs,failed_runs,median,min,max,geometric_mean,
// mean_low,mean_high,mean_resolved: one row per workload, heap and measure.
std::string workload_summary_csv(const std::vector<MeasureSummary>& summaries);

#endif
