#include "compare/export/workload_page.h"

#include "compare/export/html_page.h"
#include "compare/export/user_text.h"

namespace {

// "faster" and "less" say the heap does better, "slower" and "more" worse; the mark stays in
// the text for print and for readers who cannot tell the colours apart.
std::string tint(const std::string& cell) {
  const auto ends_with = [&](const std::string& word) {
    return cell.size() > word.size() &&
           cell.compare(cell.size() - word.size(), word.size(), word) == 0;
  };
  if (ends_with("x faster") || ends_with("x less")) {
    return " class=\"faster\"";
  }
  if (ends_with("x slower") || ends_with("x more")) {
    return " class=\"slower\"";
  }
  return "";
}

}  // namespace

std::string workload_section_html(const WorkloadTable& table,
                                  const std::vector<WorkloadRuns>& runs) {
  std::string html =
      "<h2>Wall time and peak memory by workload</h2>\n<div class=\"wide\">\n"
      "<table class=\"results\">\n<thead><tr>";
  for (const std::string& title : table.header) {
    html += "<th scope=\"col\">" + html_escaped(visible_text(title)) + "</th>";
  }
  html += "</tr></thead>\n<tbody>\n";
  for (const std::vector<std::string>& row : table.rows) {
    html += "<tr>";
    for (std::size_t i = 0; i < row.size(); ++i) {
      const std::string cell = html_escaped(visible_text(row[i]));
      html += i < 2 ? "<th scope=\"row\">" + cell + "</th>"
                    : "<td" + tint(row[i]) + ">" + cell + "</td>";
    }
    html += "</tr>\n";
  }
  html += "</tbody>\n</table>\n</div>\n";
  return html + workload_runs_html(runs);
}
