/*
 * Turns the runs of a comparison into its result files, its charts and the summary on standard
 * output. write_results analyses the runs once, and the text builders render that one Analysis, so
 * that terminal, Markdown and page agree. The charts are drawn before those texts, which need the
 * list of charts not drawn, and the page reads the finished SVG files back from the folder. A
 * comparison on commands takes its own path through the chart and text functions. A failed write
 * is reported and remembered, and the work goes on with the next file.
 */
#include "compare/export/results.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "compare/analysis/analyse.h"
#include "compare/analysis/resources.h"
#include "compare/context/context_format.h"
#include "compare/explain/explain_export.h"
#include "compare/explain/workload_cause.h"
#include "compare/explain/workload_table.h"
#include "compare/export/chart.h"
#include "compare/export/cycle_time_chart.h"
#include "compare/export/file_writer.h"
#include "compare/export/html_page.h"
#include "compare/export/relative_chart.h"
#include "compare/export/resource_table.h"
#include "compare/export/side_by_side.h"
#include "compare/export/summary_markdown.h"
#include "compare/export/tables.h"
#include "compare/export/user_text.h"
#include "compare/export/workload_chart.h"
#include "compare/export/workload_page.h"
#include "compare/export/workload_runs.h"
#include "compare/export/workload_table.h"
#include "compare/messages.h"
#include "compare/read/regular_file.h"
#include "compare/results_json/results_json.h"
#include "compare/run/interrupt.h"

namespace {

// More than gnuplot writes for a chart of a thousand runs of many heaps.
constexpr std::size_t LARGEST_CHART = std::size_t{64} * 1024 * 1024;

// Keeps the order of the heaps, which the analysis and the resource medians are then both given.
std::vector<std::string> names_of(const std::vector<Heap>& heaps) {
  std::vector<std::string> names;
  names.reserve(heaps.size());
  for (const Heap& heap : heaps) {
    names.push_back(heap.name);
  }
  return names;
}

// Why the results are not those of a whole comparison: its interruption, its failed runs.
std::vector<std::string> cut_short_reasons(const std::string& incomplete,
                                           const std::vector<RunRecord>& runs, bool on_commands) {
  std::vector<std::string> reasons;
  if (!incomplete.empty()) {
    reasons.push_back(incomplete);
  }
  const auto failed = std::count_if(runs.begin(), runs.end(),
                                    [](const RunRecord& run) { return !run.failure.empty(); });
  if (failed > 0) {
    // Two failed runs of 30 give "2 of the 30 runs failed or timed out, ...". The ending depends
    // on the kind of comparison: a failed command adds nothing to the figures, while a failed
    // sweep still counts with the lines it completed.
    reasons.push_back(std::to_string(failed) + " of the " + std::to_string(runs.size()) +
                      (on_commands ? " runs failed or timed out, and are left out of the figures"
                                   : " runs failed or timed out, and count with their complete "
                                     "lines only"));
  }
  return reasons;
}

// A chart that was not drawn, and why.
struct ChartNote {
  // One of the texts below, character for character: why_not_drawn finds a note by comparing the
  // whole of it.
  std::string files;  // "throughput.svg and throughput.png"
  std::string why;
};

// These texts are both words for the reader and keys for why_not_drawn, so a note must be made and
// looked up with the same constant.
const char* const THROUGHPUT_FILES = "throughput.svg and throughput.png";
const char* const RELATIVE_FILES = "relative.svg and relative.png";
const char* const EXPLAIN_FILES = "explain.svg and explain.png";
const char* const CYCLE_TIME_FILES = "cycle_time.svg and cycle_time.png";
const char* const WORKLOAD_FILES = "workloads.svg and workloads.png";

// Takes the first note that matches. An empty answer means no note names these files; should the
// chart be missing all the same, the page says so without a reason.
std::string why_not_drawn(const std::vector<ChartNote>& notes, const std::string& files) {
  for (const ChartNote& note : notes) {
    if (note.files == files) {
      return note.why;
    }
  }
  return "";
}

// What a person reads on standard output: the machine, the table, the costs, the verdicts,
// with what cut the results short above the table and the charts not drawn below.
// The charts left out, each with why, after a blank line: the end of the terminal's text.
void append_chart_notes(const std::vector<ChartNote>& notes, std::string& text) {
  if (!notes.empty()) {
    text += '\n';
  }
  for (const ChartNote& note : notes) {
    text += "not drawn: ";
    text += note.files;
    text += ": ";
    text += note.why;
    text += '\n';
  }
}

std::string terminal_text(const Analysis& analysis, const std::vector<HeapResources>& resources,
                          const MachineContext& context, const std::vector<std::string>& cut_short,
                          const std::vector<ChartNote>& notes) {
  // Appended piece by piece: GCC 12 warns falsely about `"\n" + std::string` (-Wrestrict).
  std::string text = context_text(context);
  text += '\n';
  for (const std::string& reason : cut_short) {
    text += "INCOMPLETE: ";
    text += reason;
    text += '\n';
  }
  text += table_text(side_by_side(analysis));
  // The medians are left out when there are none, so that no header stands without rows.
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
  append_chart_notes(notes, text);
  return text;
}

// Why a heap differs from the baseline on a workload, where its wall time or its peak memory
// was called, as the explaining runs saw it: "why, python (tcmalloc): tcmalloc makes 40 brk calls
// per run, glibc 7,705".
std::vector<std::string> workload_cause_lines(const Analysis& analysis,
                                              const Explanation& explanation) {
  std::vector<std::string> lines;
  for (const MeasureVerdict& verdict : analysis.workload_verdicts) {
    const bool called = is_call(verdict.verdict.verdict);
    // A workload can be called on more than one measure for the same heap, but the cause is the
    // same, so it is told once. Only the last line is compared, which is enough as long as the
    // verdicts of one workload and heap stand next to each other.
    const bool said =
        !lines.empty() &&
        lines.back().rfind("why, " + verdict.workload + " (" + verdict.heap + "): ", 0) == 0;
    if (!called || said) {
      continue;
    }
    // An empty cause means the explaining runs have nothing to say about this pair; it gets no
    // line, not a bare "why".
    if (const std::string cause =
            workload_cause(explanation, analysis.baseline, verdict.heap, verdict.workload);
        !cause.empty()) {
      lines.push_back("why, " + verdict.workload + " (" + verdict.heap + "): " + cause);
    }
  }
  return lines;
}

// The same for a comparison on commands: its table heap x workload (the very text summary.md
// holds) and verdict lines, each line of the user's kept on one line.
std::string commands_terminal_text(const ResultsRequest& r, const Analysis& analysis,
                                   const std::vector<std::string>& cut_short,
                                   const std::vector<ChartNote>& notes) {
  std::string text = context_text(r.context);
  text += '\n';
  for (const std::string& reason : cut_short) {
    text += "INCOMPLETE: ";
    // A reason may hold text that came from the user's side, and visible_text keeps it to one line
    // of the terminal.
    text += visible_text(reason);
    text += '\n';
  }
  text += workload_table_text(analysis, r.runs);
  // Each list brings its own blank line, so an empty one leaves no gap. The verdicts come first
  // and the causes that explain them after.
  for (const std::vector<std::string>& lines :
       {workload_verdict_lines(analysis), workload_cause_lines(analysis, r.explanation)}) {
    if (!lines.empty()) {
      text += '\n';
    }
    for (const std::string& line : lines) {
      text += visible_text(line);
      text += '\n';
    }
  }
  append_chart_notes(notes, text);
  return text;
}

// The text of summary.md for a comparison on commands. Reasons, causes and notes are escaped here,
// because the characters of a command or an error message could otherwise be read as Markdown.
std::string commands_markdown_text(const ResultsRequest& r, const Analysis& analysis,
                                   const std::vector<std::string>& cut_short,
                                   const std::vector<ChartNote>& notes) {
  std::string text;
  for (const std::string& reason : cut_short) {
    text += "**INCOMPLETE:** " + markdown_escaped(reason) + "\n\n";
  }
  text +=
      workload_summary_markdown(analysis, r.runs, r.options.workloads, context_markdown(r.context));
  // The section depends on the workloads explained, not on the causes found: the table of the
  // explaining runs is shown even when no difference was called and the list above it is empty.
  if (!r.explanation.workloads.empty()) {
    text += "\n## Why: the explaining runs\n\n";
    for (const std::string& line : workload_cause_lines(analysis, r.explanation)) {
      text += "- " + markdown_escaped(line) + "\n";
    }
    // The blank line ends the list; without it Markdown would take the table as part of the last
    // item.
    text += "\n" + workload_explain_table(r.explanation);
  }
  if (!notes.empty()) {
    text += "\n## Charts not drawn\n\n";
  }
  for (const ChartNote& note : notes) {
    text += "- " + note.files + ": " + markdown_escaped(note.why) + "\n";
  }
  return text;
}

std::string markdown_text(const Analysis& analysis, const std::vector<HeapResources>& resources,
                          const MachineContext& context, const std::vector<std::string>& cut_short,
                          const std::vector<ChartNote>& notes) {
  std::string text;
  for (const std::string& reason : cut_short) {
    text += "**INCOMPLETE:** " + reason + "\n\n";
  }
  text += summary_markdown(analysis, context_markdown(context));
  if (!resources.empty()) {
    // Kept in a variable because both its rows and its legend are needed: the legend goes below
    // the Markdown table as a paragraph of its own.
    const Table table = resource_table(resources);
    text += "\n## What each run cost\n\n";
    text += table_markdown(table);
    text += '\n';
    text += table.legend;
    text += '\n';
  }
  if (!notes.empty()) {
    text += "\n## Charts not drawn\n\n";
  }
  for (const ChartNote& note : notes) {
    text += "- " + note.files + ": " + note.why + "\n";
  }
  return text;
}

// A chart drawn into the folder, as the page takes it inline; "" when there is none. Opened
// without blocking, as every file read is.
std::string chart_svg(const std::filesystem::path& file) {
  const FilePlace place(file);
  const OpenedFile opened = open_for_reading(place.folder(), place.name(), FollowLinks::NO);
  std::string svg;
  // A file that cannot be opened, as when the chart was not drawn, leaves svg empty; the reason
  // for the reader then comes from the notes.
  if (opened.error.empty()) {
    const std::string error = read_descriptor(opened.descriptor, LARGEST_CHART, svg);
    // Closed before the error is looked at, so that a failed read gives the descriptor back too.
    close(opened.descriptor);
    if (!error.empty()) {
      // A failed read may have left part of an image behind, and half an SVG would spoil the page
      // around it. Empty text makes the page say that no chart was drawn.
      svg.clear();
    }
  }
  return svg;
}

// Needs the charts to be in out_dir already, so it has to run after draw_both, whose notes it is
// given.
std::string page_text(const Analysis& analysis, const MachineContext& context,
                      const std::filesystem::path& out_dir,
                      const std::vector<std::string>& cut_short,
                      const std::vector<ChartNote>& notes, const Explanation& explanation) {
  SharePage page;
  page.title = "heapsweep-compare: ";
  for (std::size_t i = 0; i < analysis.heaps.size(); ++i) {
    // The separator goes before each name but the first: "heapsweep-compare: glibc, tcmalloc".
    page.title += i == 0 ? "" : ", ";
    page.title += analysis.heaps[i];
  }
  page.sources.push_back({context.hostname.value_or("this machine"), context_rows(context)});
  page.table = side_by_side(analysis);
  for (const HeapVerdict& verdict : analysis.verdicts) {
    page.verdict_lines.push_back(verdict.line);
  }
  // Image and reason are both filled in without asking whether the chart exists: chart_figure
  // reads the reason only when the image is empty.
  page.throughput_svg = chart_svg(out_dir / "throughput.svg");
  page.relative_svg = chart_svg(out_dir / "relative.svg");
  page.throughput_not_drawn = why_not_drawn(notes, THROUGHPUT_FILES);
  page.cycle_time_svg = chart_svg(out_dir / "cycle_time.svg");
  page.cycle_time_not_drawn = why_not_drawn(notes, CYCLE_TIME_FILES);
  page.relative_not_drawn = why_not_drawn(notes, RELATIVE_FILES);
  page.cut_short = cut_short;
  page.explanation_section = explanation_section(explanation);
  page.explain_svg = chart_svg(out_dir / "explain.svg");
  page.explain_not_drawn = why_not_drawn(notes, EXPLAIN_FILES);
  return html_page(page);
}

// A comparison on commands has one chart of its own; the sweep's have nothing to draw.
std::vector<ChartNote> draw_commands_chart(const ResultsRequest& r, const Analysis& analysis,
                                           const std::function<void(const std::string&)>& check) {
  // The wish for no charts comes first, then whether there is anything to draw, and only then
  // whether gnuplot is there, so the note names the reason that holds whatever is installed.
  if (!r.charts) {
    return {{WORKLOAD_FILES, r.charts_left_out}};
  }
  // A gap means the analysis has nothing to draw. That is no failure, so it is noted but not
  // passed to check.
  if (const std::string gap = workload_chart_gap(analysis); !gap.empty()) {
    return {{WORKLOAD_FILES, gap}};
  }
  if (r.gnuplot.empty()) {
    return {
        {WORKLOAD_FILES, "no gnuplot is installed to draw them (Debian's gnuplot-nox package)"}};
  }
  if (const std::string error =
          draw_workload_chart({r.gnuplot, r.options.timeout_seconds}, analysis, r.out_dir);
      !error.empty()) {
    // A failed drawing is told twice: through check, which also marks the results as not all
    // written, and in the note that the summary and the page show.
    check("no chart of the workloads: " + error);
    return {{WORKLOAD_FILES, error}};
  }
  return {};
}

std::string commands_page_text(const ResultsRequest& r, const Analysis& analysis,
                               const std::vector<std::string>& cut_short,
                               const std::vector<ChartNote>& notes) {
  SharePage page;
  page.title = "heapsweep-compare: ";
  for (std::size_t i = 0; i < analysis.heaps.size(); ++i) {
    page.title += i == 0 ? "" : ", ";
    page.title += analysis.heaps[i];
  }
  page.sources.push_back({r.context.hostname.value_or("this machine"), context_rows(r.context)});
  // html_page lays out the page for commands when this section is filled, so the table and the
  // sweep's charts of the SharePage stay unset here.
  page.workload_section = workload_section_html(workload_table(analysis, r.runs),
                                                workload_runs(r.options.workloads, r.runs));
  for (const std::string& line : workload_verdict_lines(analysis)) {
    page.verdict_lines.push_back(visible_text(line));
  }
  page.workload_svg = chart_svg(r.out_dir / "workloads.svg");
  page.workload_not_drawn = why_not_drawn(notes, WORKLOAD_FILES);
  for (const std::string& reason : cut_short) {
    page.cut_short.push_back(visible_text(reason));
  }
  // No chart goes with it: html_page adds none to the explanation on this kind of page.
  page.explanation_section = explanation_section(r.explanation);
  return html_page(page);
}

// Draws both charts; says each failure through `check`, and returns the charts not drawn.
std::vector<ChartNote> draw_both(const ResultsRequest& r, const Analysis& analysis,
                                 const std::function<void(const std::string&)>& check) {
  // Gives every chart of the sweep the same reason. The explanation's chart is listed only when
  // heaps were explained, since otherwise there is nothing it could have shown.
  const auto none_drawn = [&](const std::string& why) {
    std::vector<ChartNote> notes{
        {THROUGHPUT_FILES, why}, {CYCLE_TIME_FILES, why}, {RELATIVE_FILES, why}};
    if (!r.explanation.heaps.empty()) {
      notes.push_back({EXPLAIN_FILES, why});
    }
    return notes;
  };
  if (!r.charts) {
    return none_drawn(r.charts_left_out);
  }
  // Noted, but not said through check: a machine without gnuplot still gets results that count as
  // fully written.
  if (r.gnuplot.empty()) {
    return none_drawn("no gnuplot is installed to draw them (Debian's gnuplot-nox package)");
  }
  std::vector<ChartNote> notes;
  ChartRequest chart{r.out_dir, analysis.heaps, analysis.summaries};
  chart.gnuplot = r.gnuplot;
  chart.timeout_seconds = r.options.timeout_seconds;
  // From here on each chart is tried on its own and adds at most one note: a gap quietly, an error
  // through check as well. A chart that fails does not keep the next from being drawn.
  if (const std::string gap = throughput_chart_gap(analysis.heaps, analysis.summaries);
      !gap.empty()) {
    notes.push_back({THROUGHPUT_FILES, gap});
  } else if (const std::string error = draw_charts(chart); !error.empty()) {
    check("no chart: " + error);
    notes.push_back({THROUGHPUT_FILES, error});
  }
  if (const std::string gap = cycle_time_chart_gap(analysis.heaps, analysis.summaries);
      !gap.empty()) {
    notes.push_back({CYCLE_TIME_FILES, gap});
  } else if (const std::string error =
                 draw_cycle_time_chart({r.gnuplot, r.options.timeout_seconds}, analysis.heaps,
                                       analysis.summaries, r.out_dir);
             !error.empty()) {
    check("no time-per-cycle chart: " + error);
    notes.push_back({CYCLE_TIME_FILES, error});
  }
  // Asked before drawing, since a script without heaps has nothing to plot. The note tells a lone
  // heap, which can have no ratio, from several heaps that have none at any size.
  if (!has_relative_chart(analysis)) {
    notes.push_back({RELATIVE_FILES, analysis.heaps.size() < 2
                                         ? "one heap alone has no speed relative to another"
                                         : "no heap has a speed ratio to " + analysis.baseline +
                                               " at any block size"});
  } else if (const std::string error =
                 draw_relative_chart({r.gnuplot, r.options.timeout_seconds}, analysis, r.out_dir);
             !error.empty()) {
    check("no relative chart: " + error);
    notes.push_back({RELATIVE_FILES, error});
  }
  if (const std::string gap = explanation_chart_gap(r.explanation);
      !r.explanation.heaps.empty() && !gap.empty()) {
    notes.push_back({EXPLAIN_FILES, gap});
  } else if (const std::string error = draw_explanation_chart(
                 {r.gnuplot, r.options.timeout_seconds}, r.explanation, analysis.heaps, r.out_dir);
             !error.empty()) {
    check(error);
    notes.push_back({EXPLAIN_FILES, error});
  }
  return notes;
}

}  // namespace

// Writes into r.out_dir in a fixed order: the mark of an incomplete comparison, the CSV files, the
// charts, then the texts that depend on how the charts went. No failure stops it early; the caller
// learns of one from all_written and of a late interrupt from interrupted_by.
WrittenResults write_results(const ResultsRequest& r) {
  const std::vector<std::string> heap_names = names_of(r.heaps);
  Analysis analysis = analyse(heap_names, r.baseline, r.runs);
  // The causes have to be in the analysis before anything is rendered from it, which is why it is
  // not const.
  add_causes(analysis, r.explanation);
  // A comparison on commands: each workload's figures stand apart, and no median over all of
  // a heap's runs, which would mix them, is made.
  const bool on_commands = !r.options.workloads.empty();
  const std::vector<HeapResources> resources =
      on_commands ? std::vector<HeapResources>{} : resource_medians(heap_names, r.runs);
  WrittenResults written;
  // Takes the outcome of each write as it comes: an empty text is success and does nothing. One
  // failure clears all_written, and no later success sets it again.
  const auto check = [&](const std::string& error) {
    if (!error.empty()) {
      say(error);
      written.all_written = false;
    }
  };
  const std::filesystem::path& dir = r.out_dir;
  // A copy, because an interrupt during the charts may still fill it in.
  std::string incomplete = r.incomplete;
  // The mark comes first, so that no complete-looking tables stand alone.
  if (!incomplete.empty()) {
    check(write_new_file(dir / "INCOMPLETE", "incomplete: " + incomplete + "\n"));
  }
  if (on_commands) {
    check(write_new_file(dir / "runs.csv", workload_runs_csv(r.runs)));
    check(write_new_file(dir / "summary.csv", workload_summary_csv(analysis.workload_summaries)));
  } else {
    check(write_new_file(dir / "runs.csv", runs_csv(r.runs)));
    check(write_new_file(dir / "processes.csv", processes_csv(r.runs)));
    check(write_new_file(dir / "summary.csv", summary_csv(analysis.summaries)));
  }
  check(write_explanation_csv(dir, r.explanation));
  // Draws now, because the summary, the page and the terminal text all take these notes, and the
  // page also reads the SVG files this leaves in the folder.
  const std::vector<ChartNote> notes =
      on_commands ? draw_commands_chart(r, analysis, check) : draw_both(r, analysis, check);
  // The charts are the one slow part: an interrupt that came meanwhile cuts the results short.
  // One after this point changes nothing; the rest is written at once.
  if (incomplete.empty() && interrupting_signal() != 0) {
    written.interrupted_by = interrupting_signal();
    // The wording tells the reader that the runs themselves all took place and only the drawing
    // was disturbed.
    incomplete = "interrupted by " + signal_name(written.interrupted_by) +
                 " while the charts were drawn, after every run";
    // Cannot collide with the mark written at the start: that one needs incomplete to be filled,
    // this one needs it to have been empty, so at most one of the two is written.
    check(write_new_file(dir / "INCOMPLETE", "incomplete: " + incomplete + "\n"));
  }
  // Made only now, after the last change to incomplete, so that every text below names a late
  // interrupt too.
  const std::vector<std::string> cut_short = cut_short_reasons(incomplete, r.runs, on_commands);
  // incomplete.empty() speaks of an interruption alone; failed runs appear in cut_short but do not
  // change it. The last three members point into r, which outlives the document.
  const ResultsDocument document{r.context,
                                 r.heaps,
                                 r.runs,
                                 analysis,
                                 resources,
                                 r.options.runs,
                                 r.options.warmups,
                                 r.options.seed,
                                 r.options.timeout_seconds,
                                 incomplete.empty(),
                                 &r.explanation,
                                 &r.rounds,
                                 &r.options.workloads};
  if (on_commands) {
    check(
        write_new_file(dir / "summary.md", commands_markdown_text(r, analysis, cut_short, notes)));
    check(write_new_file(dir / "results.json", results_json(document)));
    check(write_new_file(dir / "report.html", commands_page_text(r, analysis, cut_short, notes)));
    // Standard output comes after the files, and a failure there counts like a failed file.
    check(write_standard_output("the summary table",
                                commands_terminal_text(r, analysis, cut_short, notes)));
    // Moved out only once every text has been made, since they all read the analysis.
    written.analysis = std::move(analysis);
    written.on_commands = true;
    return written;
  }
  // The sweep's texts, in the same order as for commands; only these carry the resource medians,
  // which are empty for commands.
  check(write_new_file(dir / "summary.md",
                       markdown_text(analysis, resources, r.context, cut_short, notes)));
  check(write_new_file(dir / "results.json", results_json(document)));
  check(write_new_file(dir / "report.html",
                       page_text(analysis, r.context, dir, cut_short, notes, r.explanation)));
  check(write_standard_output("the summary table",
                              terminal_text(analysis, resources, r.context, cut_short, notes)));
  // As above, nothing may read analysis after this.
  written.analysis = std::move(analysis);
  return written;
}
