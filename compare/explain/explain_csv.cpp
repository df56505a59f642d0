/*
 * Writes an explanation as CSV text, a header and then its rows. An explanation with workloads
 * gives a row per workload cost; otherwise each heap gives a row per block size. In both tables
 * the column names are one literal and the values are streamed separately, so a column added or
 * moved in one must be changed in the other. Unknown values become empty fields, which keeps later
 * columns in place.
 */
#include "compare/explain/explain_csv.h"

#include <sstream>

namespace {

// A field as CSV readers take it: quoted, its quotes doubled, where it holds a comma, a quote or
// a line's end (a workload's name is the user's).
std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    return text;
  }
  std::string quoted = "\"";
  for (const char c : text) {
    // Given a"b,c the field becomes "a""b,c" with its outer quotes. The single character is made a
    // string so that both branches have a common type.
    quoted += c == '"' ? "\"\"" : std::string(1, c);
  }
  return quoted + "\"";
}

// A command's explaining runs: a row per workload and heap, over the whole command.
std::string workloads_csv(const std::vector<WorkloadCost>& costs) {
  std::ostringstream out;
  out << "heap,workload,malloc_calls,calloc_calls,realloc_calls,free_calls,aligned_calls,"
         "new_calls,delete_calls,bytes_asked,counted_processes,uncounted_processes,traced,"
         "traced_processes,mmap_calls,mmap_bytes,munmap_calls,munmap_bytes,madvise_calls,"
         "madvise_bytes,mremap_calls,mremap_bytes,brk_calls,brk_bytes,minor_faults,major_faults,"
         "peak_rss_kib,user_seconds,system_seconds,wall_seconds\n";
  for (const WorkloadCost& c : costs) {
    const HeapCalls& h = c.heap_calls;
    out << csv_field(c.heap) << "," << csv_field(c.workload) << "," << h.malloc << "," << h.calloc
        << "," << h.realloc << "," << h.free << "," << h.aligned << "," << h.cpp_new << ","
        << h.cpp_delete << "," << h.bytes_asked << "," << c.counted_processes << ","
        << c.uncounted_processes << "," << (c.traced ? "yes" : "no") << ",";
    // Untraced, the memory system calls are unknown, not none.
    if (c.traced) {
      out << c.traced_processes;
    }
    // The order of this list must follow the header: mmap, munmap, madvise, mremap, brk, each as
    // calls and then bytes.
    for (const CallCount& calls :
         {c.calls.mmap, c.calls.munmap, c.calls.madvise, c.calls.mremap, c.calls.brk}) {
      out << ",";
      if (c.traced) {
        out << calls.calls << "," << calls.bytes;
      } else {
        // With the comma written before the test, this leaves two empty fields, one for the calls
        // and one for the bytes.
        out << ",";
      }
    }
    out << "," << c.usage.minor_faults << "," << c.usage.major_faults << ","
        << c.usage.peak_resident_kib << "," << c.usage.user_seconds << "," << c.usage.system_seconds
        << "," << c.wall_seconds << "\n";
  }
  return out.str();
}

}  // namespace

std::string explain_csv(const Explanation& explanation) {
  if (!explanation.workloads.empty()) {
    return workloads_csv(explanation.workloads);  // a comparison on commands has no sweep
  }
  std::ostringstream out;
  out << "heap,block_size,minor_faults,major_faults,voluntary_switches,involuntary_switches,"
         "user_us,system_us,mmap_calls,mmap_bytes,munmap_calls,munmap_bytes,madvise_calls,"
         "madvise_bytes,mremap_calls,mremap_bytes,brk_calls,brk_bytes,nanoseconds\n";
  for (const HeapExplanation& heap : explanation.heaps) {
    for (const CycleCost& c : heap.cycles) {
      out << heap.heap << "," << c.block_size << "," << c.minor_faults << "," << c.major_faults
          << "," << c.voluntary_switches << "," << c.involuntary_switches << "," << c.user_us << ","
          << c.system_us;
      // The same order as the header's call columns; here every cycle has these counts, so none is
      // left empty.
      for (const CallCount& calls :
           {c.calls.mmap, c.calls.munmap, c.calls.madvise, c.calls.mremap, c.calls.brk}) {
        out << "," << calls.calls << "," << calls.bytes;
      }
      out << ",";
      // A cycle without a usable time ends in an empty field.
      if (c.nanoseconds) {
        // Streamed as a double, 12345678 would come out as 1.23457e+07; the cast keeps all the
        // digits and drops any fraction.
        out << static_cast<long long>(*c.nanoseconds);
      }
      out << "\n";
    }
  }
  return out.str();
}
