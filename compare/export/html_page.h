// report.html: the one page to share. The context of each source, the side-by-side table with
// its verdict marks, the verdict lines and both charts, in one self-contained HTML5 file that
// a browser shows without network, other files or script, and that prints without cut rows.
#ifndef HEAPSWEEP_COMPARE_EXPORT_HTML_PAGE_H
#define HEAPSWEEP_COMPARE_EXPORT_HTML_PAGE_H

#include <string>
#include <utility>
#include <vector>

#include "compare/export/side_by_side.h"

// Where some runs came from (this machine, or a saved report's machine), as label/value rows.
struct PageSource {
  std::string name;
  std::vector<std::pair<std::string, std::string>> context;
};

struct SharePage {
  std::string title;
  std::vector<PageSource> sources;
  Table table;
  std::vector<std::string> verdict_lines;
  // The charts as gnuplot wrote them; an empty one was not drawn, for the reason beside it.
  std::string throughput_svg;
  std::string relative_svg;
  std::string throughput_not_drawn;  // "gnuplot is not installed: ...", or "" when unknown
  std::string relative_not_drawn;
  // What cut the results short ("interrupted by SIGINT after 3 of 10 runs"), in a banner at
  // the top; none for whole results.
  std::vector<std::string> cut_short;
  // What each cycle cost the system, as HTML, and its chart: "" when not explained.
  std::string explanation_section = {};
  std::string explain_svg = {};
  std::string explain_not_drawn = {};
  std::string cycle_time_svg = {};
  std::string cycle_time_not_drawn = {};
  // A comparison on commands: its table and runs as HTML (workload_page.h), in place of the
  // sweep's table and charts, and its chart of the ratios.
  std::string workload_section = {};
  std::string workload_svg = {};
  std::string workload_not_drawn = {};
};

// `text` made safe as HTML text or as a quoted attribute value: & < > " ' as references.
std::string html_escaped(const std::string& text);

// The page's bytes. Every text is escaped; the charts go in as gnuplot made them, from their
// <svg> element on (gnuplot escapes the texts it draws).
std::string html_page(const SharePage& page);

#endif
