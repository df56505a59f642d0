// The part of report.html that a comparison on commands has in place of the sweep's table: the
// table heap x workload, then each workload's command and runs.
#ifndef HEAPSWEEP_COMPARE_EXPORT_WORKLOAD_PAGE_H
#define HEAPSWEEP_COMPARE_EXPORT_WORKLOAD_PAGE_H

#include <string>

#include "compare/export/workload_runs.h"
#include "compare/export/workload_table.h"

// Every text escaped; a ratio cell that says a heap differs is tinted as the sweep's are.
std::string workload_section_html(const WorkloadTable& table,
                                  const std::vector<WorkloadRuns>& runs);

#endif
