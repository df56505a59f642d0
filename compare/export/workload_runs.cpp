/*
 * Groups the runs by workload, turns each run into a row of text cells and renders the groups as
 * Markdown or HTML. workload_runs comes first and either renderer takes its result. The cells stay
 * unescaped until then, so the same rows serve both formats. The order of the columns is shared by
 * run_row, the header and the Markdown alignment line, which must change together.
 */
#include "compare/export/workload_runs.h"

#include "compare/export/html_page.h"
#include "compare/export/user_text.h"
#include "compare/export/workload_table.h"

namespace {

// Gives ten cells whatever the run holds: two that identify it, six for its cost and two for its
// outcome.
std::vector<std::string> run_row(const RunRecord& run) {
  std::vector<std::string> row{run.heap, std::to_string(run.run)};
  if (run.cost) {
    const ResourceUsage& u = run.cost->usage;
    row.insert(row.end(),
               {seconds_text(run.cost->wall_seconds), seconds_text(u.user_seconds),
                seconds_text(u.system_seconds), std::to_string(u.peak_resident_kib) + " KiB",
                std::to_string(u.minor_faults), std::to_string(u.major_faults)});
  } else {
    // Six blanks stand for the six cost cells, so the later cells stay under their titles and an
    // unknown cost does not read as zero.
    row.insert(row.end(), 6, "");
  }
  row.push_back(run.report_file.empty() ? "" : "outputs/" + run.report_file);
  row.push_back(run.failure.empty() ? "exited 0" : run.failure);
  return row;
}

// Escaping puts a backslash before a | in a cell and shows a line end as \x0a, so a cell can
// neither add a column nor break the row.
std::string markdown_line(const std::vector<std::string>& cells) {
  std::string line = "|";
  for (const std::string& cell : cells) {
    line += ' ';
    line += markdown_escaped(cell);
    line += " |";
  }
  return line + "\n";
}

}  // namespace

const std::vector<std::string>& workload_runs_header() {
  static const std::vector<std::string> header{
      "heap",        "run",          "wall time",    "user",   "sys",
      "peak memory", "minor faults", "major faults", "output", "how it ended"};
  return header;
}

std::vector<WorkloadRuns> workload_runs(const std::vector<Workload>& workloads,
                                        const std::vector<RunRecord>& runs) {
  std::vector<WorkloadRuns> all;
  for (const Workload& workload : workloads) {
    WorkloadRuns entry{workload, command_line_text(workload.argv), {}};
    // Runs are matched by name and keep their order. A workload without runs still gets an entry,
    // with no rows; a run whose name matches no workload appears nowhere.
    for (const RunRecord& run : runs) {
      if (run.workload == workload.name) {
        entry.rows.push_back(run_row(run));
      }
    }
    all.push_back(std::move(entry));
  }
  return all;
}

std::string workload_runs_markdown(const std::vector<WorkloadRuns>& all) {
  std::string text;
  for (const WorkloadRuns& entry : all) {
    text += "\n## Runs of " + markdown_escaped(entry.workload.name) + "\n\n";
    text += "The command as run: " + markdown_escaped(entry.command) + "\n\n";
    const std::vector<std::string>& header = workload_runs_header();
    text += markdown_line(header);
    // One mark per column: text to the left, numbers to the right.
    text += "| :--- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | :--- | :--- |\n";
    for (const std::vector<std::string>& row : entry.rows) {
      text += markdown_line(row);
    }
  }
  return text;
}

std::string workload_runs_html(const std::vector<WorkloadRuns>& all) {
  std::string html;
  for (const WorkloadRuns& entry : all) {
    html += "<h2>Runs of " + html_escaped(visible_text(entry.workload.name)) + "</h2>\n";
    // The command needs no visible_text: command_line_text has already written control characters
    // and invalid UTF-8 as escapes.
    html += "<p>The command as run: <code>" + html_escaped(entry.command) + "</code></p>\n";
    html += "<div class=\"wide\">\n<table class=\"results\">\n<thead><tr>";
    for (const std::string& title : workload_runs_header()) {
      html += "<th scope=\"col\">" + html_escaped(title) + "</th>";
    }
    html += "</tr></thead>\n<tbody>\n";
    for (const std::vector<std::string>& row : entry.rows) {
      // The heap's name heads the row, so the loop below starts at 1.
      html += "<tr><th scope=\"row\">" + html_escaped(visible_text(row.front())) + "</th>";
      for (std::size_t i = 1; i < row.size(); ++i) {
        html += "<td>" + html_escaped(visible_text(row[i])) + "</td>";
      }
      html += "</tr>\n";
    }
    html += "</tbody>\n</table>\n</div>\n";
  }
  return html;
}
