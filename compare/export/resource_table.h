// The heaps' resource medians as a table beside the throughput table: one row per heap.
#ifndef HEAPSWEEP_COMPARE_EXPORT_RESOURCE_TABLE_H
#define HEAPSWEEP_COMPARE_EXPORT_RESOURCE_TABLE_H

#include <vector>

#include "compare/analysis/resources.h"
#include "compare/export/side_by_side.h"

Table resource_table(const std::vector<HeapResources>& medians);

#endif
