/*
 * Builds the explanation's part of the HTML report as one string. A fixed introduction comes
 * first, then the notes as a list, then the table, and the list or the table is left out when it
 * would be empty. Text taken from the explanation goes through html_escaped before it joins the
 * markup, while counts go in as plain digits.
 */
#include "compare/explain/explain_html.h"

#include <algorithm>
#include <set>

#include "compare/analysis/verdict_line.h"
#include "compare/export/html_page.h"

namespace {

std::int64_t memory_calls(const MemoryCalls& c) {
  return c.mmap.calls + c.munmap.calls + c.madvise.calls + c.mremap.calls + c.brk.calls;
}

// Rows come from the union of the heaps' sizes, which the set keeps ascending and free of
// duplicates, so heaps with unequal sweeps share one table. With sizes 1, 2, 4 under one heap and
// 1, 2 under another there are three rows, the last with blanks for the second heap.
std::string table_of(const Explanation& explanation) {
  std::set<std::uint64_t> sizes;
  for (const HeapExplanation& heap : explanation.heaps) {
    for (const CycleCost& c : heap.cycles) {
      sizes.insert(c.block_size);
    }
  }
  std::string html =
      "<div class=\"wide\">\n<table class=\"results\">\n<thead><tr><th>block size</th>";
  for (const HeapExplanation& heap : explanation.heaps) {
    html += "<th>" + html_escaped(heap.heap) + " faults</th><th>" + html_escaped(heap.heap) +
            " memory calls</th>";
  }
  html += "</tr></thead>\n<tbody>\n";
  for (const std::uint64_t size : sizes) {
    html += "<tr><th>" + html_escaped(size_name(size)) + "</th>";
    for (const HeapExplanation& heap : explanation.heaps) {
      const auto cycle = std::find_if(heap.cycles.begin(), heap.cycles.end(),
                                      [&](const CycleCost& c) { return c.block_size == size; });
      if (cycle == heap.cycles.end()) {
        // Two cells, as the header has two columns per heap. Blank says there is no cycle of this
        // size, where 0 would be a count.
        html += "<td></td><td></td>";
      } else {
        html += "<td>" + std::to_string(cycle->minor_faults + cycle->major_faults) + "</td><td>" +
                std::to_string(memory_calls(cycle->calls)) + "</td>";
      }
    }
    html += "</tr>\n";
  }
  return html + "</tbody>\n</table>\n</div>\n";
}

}  // namespace

std::string explanation_section(const Explanation& explanation) {
  if (!explanation.made) {
    return "";
  }
  std::string html = "<h2>What each cycle cost the system</h2>\n";
  html +=
      "<p>One more run of the program per heap, traced and counted in no figure of time: the "
      "page faults of each size's cycle and the memory system calls (mmap, munmap, madvise, "
      "mremap, brk) its heap made in it. explain.csv has every figure.</p>\n";
  if (!explanation.notes.empty()) {
    html += "<ul class=\"verdict\">\n";
    for (const std::string& note : explanation.notes) {
      html += "<li>no explanation: " + html_escaped(note) + "</li>\n";
    }
    html += "</ul>\n";
  }
  if (!explanation.heaps.empty()) {
    html += table_of(explanation);
  }
  return html;
}
