// The table heap x workload, its verdict lines, and the user's text in summary.md and
// report.html: a command line can hold any byte, and none may break a row, a line or the page.
#include "compare/export/workload_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "compare/export/html_page.h"
#include "compare/export/summary_markdown.h"
#include "compare/export/user_text.h"
#include "compare/export/workload_page.h"
#include "compare/export/workload_runs.h"
#include "tests/compare/export/workload_fixture.h"

namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The final line end adds no empty line, so a count of lines is the same whether or not the text
// ends in one. A carriage return stays in its line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// The cells of a Markdown table row, split at the pipes that no backslash escapes.
std::vector<std::string> cells_of(const std::string& row) {
  std::vector<std::string> cells;
  std::string cell;
  // Starts past the opening pipe. A cell is kept only when its closing pipe is reached, so text
  // after the last pipe is dropped and an empty row gives no cells.
  for (std::size_t i = 1; i < row.size(); ++i) {
    // A backslash takes the next character with it, so a\|b stays one cell, while in a\\| the two
    // backslashes pair up and the pipe still ends the cell. Both characters are kept, so tests
    // compare the escaped text.
    if (row[i] == '\\' && i + 1 < row.size()) {
      cell += row.substr(i, 2);
      ++i;
    } else if (row[i] == '|') {
      // Cuts one character of padding from each side. The cell must hold at least one character,
      // since substr(1) on an empty string throws.
      cells.push_back(cell.substr(1, cell.size() - 2));
      cell.clear();
    } else {
      cell += row[i];
    }
  }
  return cells;
}

TEST(WorkloadTable, HasARowPerWorkloadAndHeapWithTheVerdictsWordsAndUnits) {
  const WorkloadTable table = workload_table(fixture_analysis(), fixture_runs());
  ASSERT_EQ(table.header,
            (std::vector<std::string>{"workload", "heap", "runs", "wall time", "95% CI", "vs glibc",
                                      "peak memory", "vs glibc", "user+sys"}));
  // Stops the test here on a wrong count, because the loop below indexes table.rows by the
  // expected six.
  ASSERT_EQ(table.rows.size(), 6U) << "two workloads x three heaps";
  // Ratios are worded from the heap's side: 1.23 s against 1.01 s is 1.22x faster, 52.0 MiB
  // against 45.2 MiB is 1.15x more. The words follow the verdict and not the figures beside them:
  // the same 52.0 and 45.2 MiB read "no clear difference" for the second workload.
  const std::vector<std::vector<std::string>> expected = {
      {"sort", "glibc", "4", "1.23 s", "1.20-1.27 s", "baseline", "45.2 MiB", "baseline", "897 ms"},
      {"sort", "jemalloc", "4", "1.01 s", "0.980-1.04 s", "1.22x faster", "52.0 MiB", "1.15x more",
       "984 ms"},
      {"sort", "mimalloc", "3 (1 failed)", "1.25 s", "1.21-1.29 s", "no clear difference",
       "39.1 MiB", "1.16x less", "1.07 s"},
      {HOSTILE_WORKLOAD, "glibc", "4", "45.6 ms", "44.2-47.0 ms", "baseline", "45.2 MiB",
       "baseline", "35.9 ms"},
      {HOSTILE_WORKLOAD, "jemalloc", "4", "57.0 ms", "55.3-58.7 ms", "1.25x slower", "52.0 MiB",
       "no clear difference", "39.4 ms"},
      {HOSTILE_WORKLOAD, "mimalloc", "4", "44.9 ms", "43.6-46.2 ms", "1.016x faster", "39.1 MiB",
       "too few runs", "42.9 ms"},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(table.rows[i], expected[i]) << "row " << i;
  }
}

TEST(WorkloadTable, IsOneMarkdownRowPerLineWhateverTheNamesHold) {
  const std::string text = workload_table_text(fixture_analysis(), fixture_runs());
  const std::vector<std::string> lines = lines_of(text);
  // The header, the rule under it and six rows. A raw line end in a workload's name would add a
  // line, and the lookup of lines[5] below relies on the count.
  ASSERT_EQ(lines.size(), 8U) << text;
  for (const std::string& line : lines) {
    EXPECT_EQ(cells_of(line).size(), 9U) << line;
    // The escaped form puts a backslash before the closing bracket too, so it does not contain
    // this string.
    EXPECT_FALSE(contains(line, "<b>")) << line;
    EXPECT_FALSE(std::any_of(line.begin(), line.end(), [](char c) {
      // Without the cast, where char is signed, bytes from 0x80 up would be negative and count as
      // control characters.
      return static_cast<unsigned char>(c) < 0x20;
    })) << line;
  }
  EXPECT_EQ(cells_of(lines[5])[0], "jq \\<b\\>\\|x\\</b\\> \\& \\*y\\*\\\\x0a\\\\x1b\\[31m\\\\xfe");
}

struct LineCase {
  const char* what;
  MeasureVerdict verdict;
  std::string line;
};

TEST(WorkloadVerdictLines, SayTheWordTheRatioAndItsIntervalAsTheWordReadsThem) {
  // The ratios given are glibc's value over the heap's, so above 1 favours the heap. A SLOWER
  // verdict is inverted and its bounds change places: 0.8 reads 1.25, and 0.751-0.849 becomes
  // 1.178-1.332, widened to 1.17-1.34. An unclear verdict is not inverted. The last case fills the
  // struct directly, heap before workload, where measure_verdict takes the workload first.
  const std::vector<LineCase> cases = {
      {"faster",
       measure_verdict("sort", "jemalloc", Measure::WALL_TIME, Verdict::FASTER, 1.222, 1.18, 1.26),
       "sort: jemalloc 1.22x faster than glibc in wall time (95% CI 1.18-1.26)"},
      {"slower, inverted and rounded outwards",
       measure_verdict("sort", "jemalloc", Measure::WALL_TIME, Verdict::SLOWER, 0.8, 0.751, 0.849),
       "sort: jemalloc 1.25x slower than glibc in wall time (95% CI 1.17-1.34)"},
      {"more memory",
       measure_verdict("sort", "jemalloc", Measure::PEAK_MEMORY, Verdict::SLOWER, 0.8696, 0.83,
                       0.91),
       "sort: jemalloc 1.15x more peak memory than glibc (95% CI 1.09-1.21)"},
      {"less memory, every run the same",
       measure_verdict("sort", "mimalloc", Measure::PEAK_MEMORY, Verdict::FASTER, 1.157, 1.157,
                       1.157),
       "sort: mimalloc 1.16x less peak memory than glibc (95% CI 1.15-1.16)"},
      {"near 1, with the digits that part it from 1",
       measure_verdict("sort", "mimalloc", Measure::WALL_TIME, Verdict::FASTER, 1.0156, 1.003,
                       1.029),
       "sort: mimalloc 1.016x faster than glibc in wall time (95% CI 1.003-1.029)"},
      {"no clear difference",
       measure_verdict("sort", "mimalloc", Measure::WALL_TIME, Verdict::NO_CLEAR_DIFFERENCE, 0.987,
                       0.95, 1.02),
       "sort: mimalloc no clear difference from glibc in wall time (glibc / mimalloc 0.99, 95% "
       "CI 0.95-1.02)"},
      {"too coarse",
       {"mimalloc", "sort", Measure::WALL_TIME, {0, Verdict::TOO_COARSE, {}, {}}},
       "sort: mimalloc too coarse to judge wall time against glibc"},
  };
  for (const LineCase& c : cases) {
    Analysis analysis;
    analysis.baseline = "glibc";
    analysis.workload_verdicts = {c.verdict};
    // Comparing the whole vector also checks that one verdict gives exactly one line.
    EXPECT_EQ(workload_verdict_lines(analysis), std::vector<std::string>{c.line}) << c.what;
  }
}

struct TextCase {
  std::vector<std::string> argv;
  std::string shown;
};

TEST(CommandLineText, ReadsBackInAShellAsTheSameArguments) {
  // Plain words stay bare, and single quotes hold spaces and shell characters. The $'...' form is
  // for control bytes and bytes that are not valid UTF-8, so the accented word keeps its letters.
  // A=1 is quoted only as the first word, where a shell would take it for an assignment. An empty
  // argument needs '' or it would vanish.
  const std::vector<TextCase> cases = {
      {{"sort", "-n", "big.txt"}, "sort -n big.txt"},
      {{"jq", ". | {a: .b}"}, "jq '. | {a: .b}'"},
      {{"sh", "-c", "echo it's $HOME > x"}, "sh -c 'echo it'\\''s $HOME > x'"},
      {{"printf", "a\nb\tc"}, "printf $'a\\nb\\tc'"},
      {{"echo", "\x1b[31m'red'\\"}, R"(echo $'\x1b[31m\'red\'\\')"},
      {{"cat", "caf\xc3\xa9", "\xff\xfe"}, "cat 'caf\xc3\xa9' $'\\xff\\xfe'"},
      {{"A=1", "x"}, "'A=1' x"},
      {{"env", "A=1", ""}, "env A=1 ''"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(command_line_text(c.argv), c.shown);
  }
}

TEST(MarkdownEscaped, LeavesNoMarkupNoTagAndNoLineEnd) {
  // Some characters matter only by position: the dot is escaped after a leading number and before
  // a space, as in "12. item", but not in 1.5 or 1.23.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain words 1.5", "plain words 1.5"},
      {"a|b", "a\\|b"},
      {"<script>alert(1)</script>", R"(\<script\>alert(1)\</script\>)"},
      {"*x* _y_ `z` [l](u) ~s~ &amp; !", R"(\*x\* \_y\_ \`z\` \[l\](u) \~s\~ \&amp; \!)"},
      {"line\nbreak\r\x7f", R"(line\\x0abreak\\x0d\\x7f)"},
      {"back\\slash", "back\\\\slash"},
      {"# heading", "\\# heading"},
      {"- item", "\\- item"},
      {"12. item", "12\\. item"},
      {"1.23 s", "1.23 s"},
      {"not \xc3", "not \\\\xc3"},
  };
  for (const auto& [text, escaped] : cases) {
    EXPECT_EQ(markdown_escaped(text), escaped) << text;
  }
}

// A shell of HTML that a browser builds from these bytes may hold no element of the user's.
void expect_no_markup_of_the_users(const std::string& html) {
  // The search covers the whole page, so the page's own markup must not use these tags either. The
  // two-line phrase stands in for a bare line end, which the page may hold itself.
  for (const char* raw : {"<b>", "</b>", "<in>", "\x1b", "line one\nline two", "\xff"}) {
    EXPECT_FALSE(contains(html, raw)) << "raw " << raw;
  }
}

TEST(CommandsInTheFiles, AreShownAsRunAndEscapedInSummaryAndPage) {
  const Analysis analysis = fixture_analysis();
  const std::vector<RunRecord> runs = fixture_runs();
  const std::string markdown =
      workload_summary_markdown(analysis, runs, fixture_workloads(), "- host: fixture\n");
  // Quoted for the shell first and escaped for Markdown second, so each backslash of the shell's
  // quoting is doubled here.
  EXPECT_TRUE(contains(markdown,
                       "The command as run: jq -c '. \\| {a: .b} \\<in\\>' $'line "
                       "one\\\\nline two' 'it'\\\\''s' $'\\\\x1b\\[31mred' $'\\\\xff'\n"))
      << markdown;
  EXPECT_TRUE(contains(
      markdown, "## Runs of jq \\<b\\>\\|x\\</b\\> \\& \\*y\\*\\\\x0a\\\\x1b\\[31m\\\\xfe\n"))
      << markdown;
  // This is the run that the table counts as "3 (1 failed)" for sort under mimalloc.
  EXPECT_TRUE(contains(markdown,
                       "| mimalloc | 4 | 1.24 s | 930 ms | 155 ms | 42004 KiB | 10004 | "
                       "0 | outputs/mimalloc-w1-4.txt | exited with status 2: sort: "
                       "cannot read: big.txt: \\<No such file\\> |"))
      << "a failed run says how it ended: " << markdown;
  EXPECT_TRUE(contains(markdown,
                       "- jq \\<b\\>\\|x\\</b\\> \\& \\*y\\*\\\\x0a\\\\x1b\\[31m\\\\xfe: "
                       "jemalloc 1.25x slower than glibc in wall time"))
      << markdown;
  for (const std::string& line : lines_of(markdown)) {
    EXPECT_FALSE(contains(line, "\x1b")) << line;
    if (!line.empty() && line[0] == '|') {
      const std::size_t columns = cells_of(line).size();
      // The comparison table has nine columns and the tables of single runs have ten. An unescaped
      // pipe in a command or an error message would change the count.
      EXPECT_TRUE(columns == 9 || columns == 10) << line;
    }
  }

  SharePage page;
  page.title = "heapsweep-compare: glibc, jemalloc, mimalloc";
  page.workload_section = workload_section_html(workload_table(analysis, runs),
                                                workload_runs(fixture_workloads(), runs));
  for (const std::string& line : workload_verdict_lines(analysis)) {
    // These lines name the workload, whose name holds a line end, an escape byte and 0xfe, so they
    // go through visible_text before the page takes them.
    page.verdict_lines.push_back(visible_text(line));
  }
  const std::string html = html_page(page);
  expect_no_markup_of_the_users(html);
  // HTML gives backslashes no meaning, so they stay single here, unlike in the summary, while
  // quotes and angle brackets become entities.
  EXPECT_TRUE(contains(html,
                       "<code>jq -c &#39;. | {a: .b} &lt;in&gt;&#39; $&#39;line "
                       "one\\nline two&#39; &#39;it&#39;\\&#39;&#39;s&#39; "
                       "$&#39;\\x1b[31mred&#39; $&#39;\\xff&#39;</code>"))
      << html;
  EXPECT_TRUE(contains(html, "<td class=\"faster\">1.22x faster</td>")) << html;
  // The class follows the verdict and not the words: more memory is Verdict::SLOWER too.
  EXPECT_TRUE(contains(html, "<td class=\"slower\">1.15x more</td>")) << html;
  EXPECT_FALSE(contains(html, "Throughput by block size")) << "none of the sweep's table";
}

}  // namespace
