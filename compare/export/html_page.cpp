/*
 * Builds the shared report as one string of HTML, from the head with its inline style sheet to the
 * closing tags. html_page puts the sections in reading order and calls a helper for each; the
 * banner, the context and the verdict lines leave nothing behind, not even a heading, when they
 * have nothing to show. Plain texts pass through html_escaped on their way in, while the workload
 * and explanation sections are already markup and go in as they are. No file is read and no state
 * is kept: everything comes from the SharePage, and a missing chart becomes a sentence in its
 * place.
 */
#include "compare/export/html_page.h"

#include <cstddef>

namespace {

// Screen and print in one sheet, so that the file needs nothing beside it. The colours of the
// verdict cells stay clear of the heaps' chart colours (compare/export/gnuplot.cpp), which the
// browser check looks for to see a chart drawn.
const char* const STYLE = R"(
:root { color-scheme: light; }
body { font-family: "DejaVu Sans", "Helvetica Neue", Arial, sans-serif; color: #1b1b1b;
  background: #fff; line-height: 1.4; max-width: 72rem; margin: 1.5rem auto; padding: 0 1rem; }
h1 { font-size: 1.5rem; margin: 0 0 1rem; }
h2 { font-size: 1.15rem; margin: 1.75rem 0 .75rem; padding-bottom: .2rem;
  border-bottom: 1px solid #ccc; }
h3 { font-size: 1rem; margin: 0 0 .3rem; }
table { border-collapse: collapse; }
.sources { display: flex; flex-wrap: wrap; gap: .75rem; }
.source { flex: 1 1 22rem; border: 1px solid #ddd; border-radius: 4px; padding: .5rem .75rem; }
.context th { text-align: left; font-weight: normal; color: #555; padding: .05rem 1rem .05rem 0;
  vertical-align: top; white-space: nowrap; }
.context td { overflow-wrap: anywhere; }
.results { font-variant-numeric: tabular-nums; }
.results th, .results td { padding: .25rem .7rem; border-bottom: 1px solid #e4e4e4; }
.results thead th { text-align: right; border-bottom: 2px solid #999; vertical-align: bottom; }
.results thead th:first-child, .results tbody th { text-align: left; }
.results tbody th { font-weight: normal; white-space: nowrap; }
.results td { text-align: right; white-space: nowrap; }
.results td.faster { background: #e2f3e5; }
.results td.slower { background: #fbe3e3; }
.results td.faster, .results td.slower { -webkit-print-color-adjust: exact;
  print-color-adjust: exact; }
.wide { overflow-x: auto; }
.results tr.folded td { text-align: left; font-style: italic; color: #555; white-space: normal; }
.legend { font-family: inherit; font-size: .85rem; color: #444; white-space: pre-wrap;
  margin: .75rem 0 0; }
.verdict li { margin: .2rem 0; }
figure { margin: 1rem 0 1.5rem; }
figcaption { font-weight: bold; margin-bottom: .3rem; }
figure svg { display: block; width: 100%; height: auto; }
.no-chart { border: 1px dashed #bbb; padding: 1rem; color: #555; }
.incomplete { border: 2px solid #b00020; background: #fff4f4; padding: .6rem 1rem;
  font-weight: bold; }
@media print {
  @page { margin: 12mm; }
  body { max-width: none; margin: 0; padding: 0; font-size: 10pt; }
  h2 { break-after: avoid; }
  .wide { overflow: visible; }
  .results { width: 100%; }
  .results thead { display: table-header-group; }
  .results thead th { white-space: normal; }
  .results thead th:first-child { white-space: nowrap; }
  tr, .source, figure { break-inside: avoid; }
  figure svg { max-height: 125mm; }
}
)";

// What gnuplot writes before its <svg> element: the XML prolog, a DOCTYPE, comments. None of it
// belongs inside an HTML document.
std::string svg_element(const std::string& svg) {
  // The byte after the name is checked so that a longer element name, such as svgfoo, is passed
  // over; the search then goes on one byte further. A text that ends right after the name has no
  // such byte and is no match either.
  for (std::size_t at = svg.find("<svg"); at != std::string::npos; at = svg.find("<svg", at + 1)) {
    const std::size_t after = at + 4;
    if (after < svg.size() && (svg[after] == '>' || svg[after] == ' ' || svg[after] == '\n' ||
                               svg[after] == '\r' || svg[after] == '\t')) {
      // Cuts only the front: what follows the closing tag stays, which is why chart_figure looks
      // at the last byte before it adds a line end.
      return svg.substr(at);
    }
  }
  return "";
}

// Returns a figure in every case, so that a missing chart leaves a visible sentence and not a gap.
// A chart that is there wins over not_drawn, which is read only when svg is empty. The reason is
// set in front of a full stop, so it should come without one.
std::string chart_figure(const std::string& caption, const std::string& svg,
                         const std::string& not_drawn) {
  std::string html = "<figure>\n<figcaption>" + html_escaped(caption) + "</figcaption>\n";
  if (svg.empty() && not_drawn.empty()) {
    html += "<p class=\"no-chart\">No chart was drawn.</p>\n";
  } else if (svg.empty()) {
    html += "<p class=\"no-chart\">No chart was drawn: " + html_escaped(not_drawn) + ".</p>\n";
  } else if (const std::string element = svg_element(svg); element.empty()) {
    // Reached when svg has text but no svg element in it; put in raw, such text could break the
    // markup of the page around it.
    html += "<p class=\"no-chart\">No chart: what was given is not an SVG image.</p>\n";
  } else {
    html += element;
    // element is not empty here, so back() has a byte to read.
    if (html.back() != '\n') {
      html += '\n';
    }
  }
  return html + "</figure>\n";
}

// Results cut short say so before anything that could pass for whole.
std::string cut_short_banner(const std::vector<std::string>& reasons) {
  std::string html;
  for (const std::string& reason : reasons) {
    html += R"(<p class="incomplete" role="alert">Incomplete: )" + html_escaped(reason) + ".</p>\n";
  }
  return html;
}

std::string sources_section(const std::vector<PageSource>& sources) {
  if (sources.empty()) {
    return "";
  }
  std::string html = "<h2>Context</h2>\n<div class=\"sources\">\n";
  for (const PageSource& source : sources) {
    html += "<section class=\"source\">\n<h3>" + html_escaped(source.name) +
            "</h3>\n<table class=\"context\">\n";
    for (const auto& [label, value] : source.context) {
      html += "<tr><th scope=\"row\">" + html_escaped(label) + "</th><td>" + html_escaped(value) +
              "</td></tr>\n";
    }
    html += "</table>\n</section>\n";
  }
  return html + "</div>\n";
}

// A ratio cell ends in the verdict's mark; the two that say a heap differs get a tint. Colour
// only repeats the mark, which stays in the text for print and for colour-blind readers.
std::string verdict_class(const std::string& column, const std::string& cell) {
  // Only columns whose title starts with "vs " are tinted. The test for an empty cell has to come
  // before back(), which is undefined on an empty string.
  if (column.rfind("vs ", 0) != 0 || cell.empty()) {
    return "";
  }
  // Only the last character decides, whatever number stands before it; a cell that ends in neither
  // mark stays plain.
  if (cell.back() == mark_of(Verdict::FASTER)) {
    return " class=\"faster\"";
  }
  if (cell.back() == mark_of(Verdict::SLOWER)) {
    return " class=\"slower\"";
  }
  return "";
}

std::string table_section(const Table& table) {
  std::string html =
      "<h2>Throughput by block size</h2>\n<div class=\"wide\">\n<table class=\"results\">\n"
      "<thead><tr>";
  for (const std::string& title : table.header) {
    html += "<th scope=\"col\">" + html_escaped(title) + "</th>";
  }
  html += "</tr></thead>\n<tbody>\n";
  // A folded note spans every column but the first, which holds the size: six titles give a
  // colspan of 5. For an empty header the unsigned size() - 1 would wrap round, and for a single
  // title it would give 0, which HTML does not allow, so both get 1.
  const std::size_t span = table.header.size() > 1 ? table.header.size() - 1 : 1;
  for (const TableRow& row : table.rows) {
    const bool folded = row.cells.empty();
    html += folded ? "<tr class=\"folded\">" : "<tr>";
    html += "<th scope=\"row\">" + html_escaped(row.size) + "</th>";
    if (folded) {
      html += "<td colspan=\"" + std::to_string(span) + "\">" + html_escaped(row.note) + "</td>";
    }
    // Does nothing for a folded row, which is folded just because it has no cells.
    for (std::size_t i = 0; i < row.cells.size(); ++i) {
      // Cell i stands under title i + 1, because title 0 belongs to the size. A row longer than
      // the header gets an empty title and so no tint. The two arms differ in type, so the
      // expression makes a temporary string, which the reference keeps alive for the loop body.
      const std::string& column = i + 1 < table.header.size() ? table.header[i + 1] : "";
      html +=
          "<td" + verdict_class(column, row.cells[i]) + ">" + html_escaped(row.cells[i]) + "</td>";
    }
    html += "</tr>\n";
  }
  html += "</tbody>\n</table>\n</div>\n";
  if (!table.legend.empty()) {
    html += "<pre class=\"legend\">" + html_escaped(table.legend) + "</pre>\n";
  }
  return html;
}

std::string verdict_section(const std::vector<std::string>& lines) {
  if (lines.empty()) {
    return "";
  }
  std::string html = "<h2>Verdict</h2>\n<ul class=\"verdict\">\n";
  for (const std::string& line : lines) {
    html += "<li>" + html_escaped(line) + "</li>\n";
  }
  return html + "</ul>\n";
}

}  // namespace

std::string html_escaped(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  // One pass over the input, so an ampersand just written is not escaped again: R&D becomes
  // R&amp;D. The bytes of a multi-byte UTF-8 character match no case and pass through unchanged,
  // as the page's charset needs.
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string html_page(const SharePage& page) {
  const std::string title = html_escaped(page.title);
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
      title + "</title>\n<style>" + STYLE + "</style>\n</head>\n<body>\n<h1>" + title + "</h1>\n";
  html += cut_short_banner(page.cut_short);
  html += sources_section(page.sources);
  // A filled workload_section decides the kind of page: the sweep's table and charts are then left
  // out even if they are set, and the explanation goes in without a chart of its own.
  if (!page.workload_section.empty()) {
    html += page.workload_section;
    html += verdict_section(page.verdict_lines);
    html += "<h2>Charts</h2>\n";
    html += chart_figure("Each heap against the baseline, by workload", page.workload_svg,
                         page.workload_not_drawn);
    return html + page.explanation_section + "</body>\n</html>\n";
  }
  html += table_section(page.table);
  html += verdict_section(page.verdict_lines);
  html += "<h2>Charts</h2>\n";
  html += chart_figure("Throughput of each heap", page.throughput_svg, page.throughput_not_drawn);
  html +=
      chart_figure("Time per cycle of each heap", page.cycle_time_svg, page.cycle_time_not_drawn);
  html +=
      chart_figure("Speed relative to the baseline", page.relative_svg, page.relative_not_drawn);
  // The page-fault chart belongs to the explanation: without that section, not even the sentence
  // that it was not drawn appears.
  if (!page.explanation_section.empty()) {
    html += page.explanation_section +
            chart_figure("Page faults per cycle", page.explain_svg, page.explain_not_drawn);
  }
  return html + "</body>\n</html>\n";
}
