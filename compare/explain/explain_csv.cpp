#include "compare/explain/explain_csv.h"

#include <sstream>

std::string explain_csv(const Explanation& explanation) {
  std::ostringstream out;
  out << "heap,block_size,minor_faults,major_faults,voluntary_switches,involuntary_switches,"
         "user_us,system_us,mmap_calls,mmap_bytes,munmap_calls,munmap_bytes,madvise_calls,"
         "madvise_bytes,mremap_calls,mremap_bytes,brk_calls,brk_bytes,nanoseconds\n";
  for (const HeapExplanation& heap : explanation.heaps) {
    for (const CycleCost& c : heap.cycles) {
      out << heap.heap << "," << c.block_size << "," << c.minor_faults << "," << c.major_faults
          << "," << c.voluntary_switches << "," << c.involuntary_switches << "," << c.user_us << ","
          << c.system_us;
      for (const CallCount& calls :
           {c.calls.mmap, c.calls.munmap, c.calls.madvise, c.calls.mremap, c.calls.brk}) {
        out << "," << calls.calls << "," << calls.bytes;
      }
      out << ",";
      if (c.nanoseconds) {
        out << static_cast<long long>(*c.nanoseconds);
      }
      out << "\n";
    }
  }
  return out.str();
}
