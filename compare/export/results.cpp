#include "compare/export/results.h"

#include <fstream>
#include <iterator>

#include "compare/analysis/analyse.h"
#include "compare/analysis/resources.h"
#include "compare/context/context_format.h"
#include "compare/export/chart.h"
#include "compare/export/file_writer.h"
#include "compare/export/html_page.h"
#include "compare/export/relative_chart.h"
#include "compare/export/resource_table.h"
#include "compare/results_json/results_json.h"
#include "compare/export/side_by_side.h"
#include "compare/export/summary_markdown.h"
#include "compare/export/tables.h"
#include "compare/messages.h"

namespace {

std::vector<std::string> names_of(const std::vector<Heap>& heaps) {
  std::vector<std::string> names;
  names.reserve(heaps.size());
  for (const Heap& heap : heaps) {
    names.push_back(heap.name);
  }
  return names;
}

// What a person reads on standard output: the machine, the table, the costs, the verdicts.
std::string terminal_text(const Analysis& analysis, const std::vector<HeapResources>& resources,
                          const MachineContext& context) {
  // Appended piece by piece: GCC 12 warns falsely about `"\n" + std::string` (-Wrestrict).
  std::string text = context_text(context);
  text += '\n';
  text += table_text(side_by_side(analysis));
  if (!resources.empty()) {
    text += '\n';
    text += table_text(resource_table(resources));
  }
  if (!analysis.verdicts.empty()) {
    text += '\n';
    for (const HeapVerdict& verdict : analysis.verdicts) {
      text += verdict.line;
      text += '\n';
    }
  }
  return text;
}

std::string markdown_text(const Analysis& analysis, const std::vector<HeapResources>& resources,
                          const MachineContext& context) {
  std::string text = summary_markdown(analysis, context_markdown(context));
  if (!resources.empty()) {
    const Table table = resource_table(resources);
    text += "\n## What each run cost\n\n";
    text += table_markdown(table);
    text += '\n';
    text += table.legend;
    text += '\n';
  }
  return text;
}

// A chart drawn into the folder, as the page takes it inline; "" when there is none.
std::string chart_svg(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return in ? std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())
            : "";
}

std::string page_text(const Analysis& analysis, const MachineContext& context,
                      const std::filesystem::path& out_dir) {
  SharePage page;
  page.title = "heapsweep-compare: ";
  for (std::size_t i = 0; i < analysis.heaps.size(); ++i) {
    page.title += i == 0 ? "" : ", ";
    page.title += analysis.heaps[i];
  }
  page.sources.push_back({context.hostname.value_or("this machine"), context_rows(context)});
  page.table = side_by_side(analysis);
  for (const HeapVerdict& verdict : analysis.verdicts) {
    page.verdict_lines.push_back(verdict.line);
  }
  page.throughput_svg = chart_svg(out_dir / "throughput.svg");
  page.relative_svg = chart_svg(out_dir / "relative.svg");
  return html_page(page);
}

}  // namespace

bool write_results(const ResultsRequest& r) {
  const std::vector<std::string> heap_names = names_of(r.heaps);
  const Analysis analysis = analyse(heap_names, r.baseline, r.runs);
  const std::vector<HeapResources> resources = resource_medians(heap_names, r.runs);
  const ResultsDocument document{r.context,         r.heaps,        r.runs,
                                 analysis,          resources,      r.options.runs,
                                 r.options.warmups, r.options.seed, r.options.timeout_seconds,
                                 r.complete,        &r.rounds};
  bool all_written = true;
  const auto check = [&](const std::string& error) {
    if (!error.empty()) {
      say(error);
      all_written = false;
    }
  };
  const std::filesystem::path& dir = r.out_dir;
  check(write_new_file(dir / "runs.csv", runs_csv(r.runs)));
  check(write_new_file(dir / "processes.csv", processes_csv(r.runs)));
  check(write_new_file(dir / "summary.csv", summary_csv(analysis.summaries)));
  check(write_new_file(dir / "summary.md", markdown_text(analysis, resources, r.context)));
  check(write_new_file(dir / "results.json", results_json(document)));
  check(write_standard_output("the summary table", terminal_text(analysis, resources, r.context)));
  if (!r.charts) {
    return all_written;
  }
  ChartRequest chart{dir, heap_names, analysis.summaries, r.options.runs};
  chart.gnuplot = r.gnuplot;
  chart.timeout_seconds = r.options.timeout_seconds;
  if (const std::string error = draw_charts(chart); !error.empty()) {
    check("no chart: " + error);
  }
  if (has_relative_chart(analysis)) {
    if (const std::string error =
            draw_relative_chart({r.gnuplot, r.options.timeout_seconds}, analysis, dir);
        !error.empty()) {
      check("no relative chart: " + error);
    }
  }
  check(write_new_file(dir / "report.html", page_text(analysis, r.context, dir)));
  return all_written;
}
