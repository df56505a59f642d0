/*
 * Loads each heap's saved reports, checks that they are complete and adds a run record and a copy
 * of the raw bytes for each. The first bad file ends the work with its message, and entries added
 * before it stay in both vectors.
 */
#include "compare/read/saved_reports.h"

#include <utility>

#include "compare/read/report_file.h"
#include "compare/read/report_parser.h"

std::string read_saved_reports(const std::vector<Heap>& heaps, std::vector<RunRecord>& runs,
                               std::vector<SavedCopy>& copies) {
  for (const Heap& heap : heaps) {
    for (std::size_t i = 0; i < heap.saved_reports.size(); ++i) {
      const std::string& file = heap.saved_reports[i];
      const int number = static_cast<int>(i) + 1;
      std::string bytes;
      if (std::string error = read_report_file(file, FollowLinks::YES, bytes); !error.empty()) {
        return error;
      }
      ParsedReport report = parse_report(bytes);
      // A report that stopped at a problem would also lack its end, so the end is checked only
      // when the parse found nothing.
      if (report.problems.empty()) {
        if (std::string missing = missing_end(report); !missing.empty()) {
          report.problems.push_back(std::move(missing));
        }
      }
      if (!report.problems.empty()) {
        // One problem is enough to name: the file is not a report heapsweep wrote.
        return file + ": " + report.problems.front();
      }
      // The second file of a heap named "a" becomes "a-2.txt", the name that ties the run record
      // to its copy.
      const std::string report_file = heap.name + "-" + std::to_string(number) + ".txt";
      copies.push_back({report_file, bytes});
      runs.push_back({heap.name, number, std::move(report), std::nullopt, report_file, ""});
    }
  }
  return "";
}
