// report.html in a real browser: Debian's headless chromium opens a page made from a fixture
// with both charts drawn by gnuplot, takes a screenshot and dumps the DOM it built. What is
// left in HEAPSWEEP_BROWSER_CHECK_DIR (the page, the charts, the screenshot) is kept to look at.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compare/analysis/verdict_line.h"
#include "compare/export/chart.h"
#include "compare/export/html_page.h"
#include "compare/export/relative_chart.h"
#include "compare/export/side_by_side.h"
#include "tests/compare/export/html_checks.h"
#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t MIB = 1 << 20;
constexpr int RUNS = 9;

// A name with "&" and a path with markup in it go through gnuplot, the page and the browser.
const std::string HOSTILE_HEAP = "jemalloc&thp";
const std::string HOSTILE_PATH = "/opt/<script>alert(1)</script>/libjemalloc.so.2";

std::string contents_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary);
  out << bytes;
  out.close();
  if (!out) {
    throw std::runtime_error("could not write " + file.string());
  }
}

// The program named `name` in PATH, or "" when there is none.
std::string on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path == nullptr ? "" : path);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
    if (access(candidate.c_str(), X_OK) == 0) {
      return candidate.string();
    }
  }
  return "";
}

SizeSummary summary(const std::string& heap, std::uint64_t size, double megabytes_per_second) {
  SizeSummary s;
  s.heap = heap;
  s.block_size = size;
  s.completed_runs = s.timed_runs = RUNS;
  const double ticks = static_cast<double>(size) / MIB * 1000 / megabytes_per_second;
  s.ticks = Spread{ticks, ticks * 0.9, ticks * 1.1};
  // Under 5 ticks the mean is taken as not yet resolved, which folds the row.
  s.mean_ticks =
      TimeEstimate{ticks,      ticks * 0.9,         ticks * 1.1, static_cast<std::size_t>(RUNS),
                   ticks >= 5, ticks >= 5 ? 0U : 9U};
  s.megabytes_per_second =
      Spread{megabytes_per_second, megabytes_per_second * 0.92, megabytes_per_second * 1.08};
  return s;
}

SizeVerdict judged(std::uint64_t size, Verdict verdict, double ratio) {
  if (verdict == Verdict::TOO_COARSE) {
    return {size, verdict, std::nullopt, std::nullopt};
  }
  return {size, verdict, SpeedRatio{ratio, ratio * 0.9, ratio * 1.1},
          RankTest{verdict == Verdict::NO_CLEAR_DIFFERENCE ? 30.0 : 0.0,
                   verdict == Verdict::NO_CLEAR_DIFFERENCE ? 0.4 : 0.0004, true}};
}

// Three heaps from 1 MiB to 128 MiB: 1-2 MiB under the clock for all, tcmalloc faster up to
// 32 MiB, the hostile-named jemalloc faster and then slower, 128 MiB refused by tcmalloc.
Analysis fixture_analysis() {
  Analysis analysis;
  analysis.heaps = {"glibc", "tcmalloc", HOSTILE_HEAP};
  analysis.baseline = "glibc";
  const std::map<std::string, std::vector<double>> speeds = {
      {"glibc", {500, 520, 540, 560, 580, 600, 610, 620}},
      {"tcmalloc", {1000, 1100, 1150, 1200, 1160, 1000, 640, 0}},
      {HOSTILE_HEAP, {700, 720, 740, 780, 700, 560, 480, 470}},
  };
  for (const std::string& heap : analysis.heaps) {
    for (std::size_t k = 0; k < 8; ++k) {
      const std::uint64_t size = MIB << k;
      const double speed = speeds.at(heap)[k];
      if (speed > 0) {
        analysis.summaries.push_back(summary(heap, size, speed));
      } else {
        SizeSummary refused;
        refused.heap = heap;
        refused.block_size = size;
        refused.refused_runs = RUNS;
        analysis.summaries.push_back(refused);
      }
    }
  }
  for (const std::string& heap : {std::string("tcmalloc"), HOSTILE_HEAP}) {
    HeapVerdict verdict{heap, {}, ""};
    for (std::size_t k = 0; k < 8; ++k) {
      const double base = speeds.at("glibc")[k];
      const double speed = speeds.at(heap)[k];
      const double ticks = static_cast<double>(1U << k) * 1000 / std::max(base, speed);
      if (speed == 0) {
        continue;
      }
      const double ratio = speed / base;
      verdict.by_size.push_back(judged(MIB << k,
                                       ticks < 5     ? Verdict::TOO_COARSE
                                       : ratio > 1.1 ? Verdict::FASTER
                                       : ratio < 0.9 ? Verdict::SLOWER
                                                     : Verdict::NO_CLEAR_DIFFERENCE,
                                       ratio));
    }
    analysis.verdicts.push_back(verdict);
  }
  analysis.verdicts[0].line =
      "tcmalloc: 1.9x faster than glibc from 8 MiB to 32 MiB (95% CI 1.7-2.1); "
      "no clear difference at 64 MiB";
  analysis.verdicts[1].line = HOSTILE_HEAP +
                              ": 1.3x faster than glibc from 4 MiB to 16 MiB (95% CI 1.2-1.4); "
                              "no clear difference at 32 MiB; 0.8x slower from 64 MiB to 128 MiB";
  return analysis;
}

SharePage fixture_page(const Analysis& analysis, const fs::path& dir) {
  SharePage page;
  page.title = "heapsweep-compare: glibc, tcmalloc, " + HOSTILE_HEAP;
  page.sources = {
      {"this machine",
       {{"date", "2026-12-20 05:30"},
        {"CPU", "Intel(R) Xeon(R) CPU @ 2.20GHz, 15 cores"},
        {"memory", "24 GiB"},
        {"kernel", "Linux 6.1.0-28-amd64"},
        {"transparent huge pages", "madvise"},
        {HOSTILE_HEAP + " library", HOSTILE_PATH}}},
      {"windows-box (saved report)",
       {{"CPU", "unknown"}, {"memory", "unknown"}, {"reports", R"(C:\runs\a "b" & 'c'.txt)"}}},
  };
  page.table = side_by_side(analysis);
  for (const HeapVerdict& verdict : analysis.verdicts) {
    page.verdict_lines.push_back(verdict.line);
  }
  page.throughput_svg = contents_of(dir / "throughput.svg");
  page.relative_svg = contents_of(dir / "relative.svg");
  return page;
}

// The relative chart, drawn as heapsweep-compare draws it. Returns what went wrong, or "".

struct Screenshot {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;  // row by row, three bytes a pixel
};

Screenshot read_png(const fs::path& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, file.c_str()) == 0) {
    throw std::runtime_error("cannot read " + file.string() + ": " + image.message);
  }
  image.format = PNG_FORMAT_RGB;
  Screenshot shot{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  if (png_image_finish_read(&image, nullptr, shot.rgb.data(), 0, nullptr) == 0) {
    throw std::runtime_error("cannot decode " + file.string() + ": " + image.message);
  }
  return shot;
}

// The text of each page of `pdf`, as poppler's pdftotext lays it out.
std::vector<std::string> pdf_pages(const fs::path& pdf) {
  const std::string pdftotext = on_path("pdftotext");
  if (pdftotext.empty()) {
    throw std::runtime_error(
        "pdftotext is not in PATH: install Debian's poppler-utils (scripts/install-test-deps.sh)");
  }
  ProgramRun run;
  run.arguments = {"-layout", pdf.string(), "-"};
  const ProgramResult result = run_program(pdftotext, run);
  if (result.exit_status != 0) {
    throw std::runtime_error("pdftotext failed on " + pdf.string() + ": " + result.standard_error);
  }
  std::vector<std::string> pages;
  std::istringstream text(result.standard_output);
  for (std::string page; std::getline(text, page, '\f');) {
    pages.push_back(page);
  }
  return pages;
}

// The page of `pages` on which `text` first occurs, or pages.size().
std::size_t page_of(const std::vector<std::string>& pages, const std::string& text) {
  return static_cast<std::size_t>(
      std::find_if(pages.begin(), pages.end(),
                   [&](const std::string& page) { return page.find(text) != std::string::npos; }) -
      pages.begin());
}

// `text` without its spaces: pdftotext may drop the narrow one in "1 B".
std::string squeezed(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return text;
}

// Pixels within a few levels of `colour` (0xRRGGBB) in each channel.
std::size_t pixels_near(const Screenshot& shot, std::uint32_t colour) {
  const int want[3] = {static_cast<int>(colour >> 16), static_cast<int>((colour >> 8) & 0xff),
                       static_cast<int>(colour & 0xff)};
  std::size_t count = 0;
  for (std::size_t i = 0; i + 2 < shot.rgb.size(); i += 3) {
    bool near = true;
    for (int c = 0; c < 3; ++c) {
      near = near && std::abs(shot.rgb[i + c] - want[c]) <= 6;
    }
    count += near ? 1 : 0;
  }
  return count;
}

// Each test makes the page in a folder of its own, named after it, so that ctest may run them
// at once; the folder stays for a person to look at.
class HtmlPageInChromium : public testing::Test {
 protected:
  void SetUp() override {
    chromium_ = on_path("chromium");
    if (chromium_.empty()) {
      GTEST_SKIP() << "chromium is not in PATH, so report.html is not checked in a browser: "
                      "install Debian's chromium package (scripts/install-test-deps.sh)";
    }
    dir_ = fs::path(HEAPSWEEP_BROWSER_CHECK_DIR) /
           testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ChartRequest chart{dir_, analysis_.heaps, analysis_.summaries};
    chart.gnuplot = on_path("gnuplot");
    ASSERT_NE(chart.gnuplot, "") << "install Debian's gnuplot-nox (scripts/install-test-deps.sh)";
    ASSERT_EQ(draw_charts(chart), "");
    ASSERT_EQ(draw_relative_chart({chart.gnuplot, chart.timeout_seconds}, analysis_, dir_), "");
    page_ = fixture_page(analysis_, dir_);
    write_file(dir_ / "report.html", html_page(page_));
  }

  // Chromium on the page, with nothing of a profile, the network or updates to disturb it.
  [[nodiscard]] ProgramResult open_page(const std::vector<std::string>& what) const {
    const fs::path profile_dir = dir_ / "profile";
    fs::create_directories(profile_dir);
    std::vector<std::string> arguments = {"--headless",
                                          "--disable-gpu",
                                          "--disable-quic",
                                          "--no-first-run",
                                          "--disable-background-networking",
                                          "--disable-component-update",
                                          "--disable-sync",
                                          "--user-data-dir=" + profile_dir.string()};
    // Chromium's sandbox refuses to start as root; anyone else keeps it.
    if (geteuid() == 0) {
      arguments.emplace_back("--no-sandbox");
    }
    arguments.insert(arguments.end(), what.begin(), what.end());
    arguments.push_back("file://" + (dir_ / "report.html").string());
    ProgramRun run;
    run.arguments = arguments;
    ProgramResult result = run_program(chromium_, run);
    fs::remove_all(profile_dir);  // megabytes of a profile that nobody needs to look at
    return result;
  }

  std::string chromium_;
  fs::path dir_;
  Analysis analysis_ = fixture_analysis();
  SharePage page_;
};

TEST_F(HtmlPageInChromium, BuildsADomWithEveryHeapEveryVerdictLineAndARowPerSize) {
  const ProgramResult run = open_page({"--dump-dom"});
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  const std::string& dom = run.standard_output;
  ASSERT_NE(dom.find("</html>"), std::string::npos) << run.standard_error;

  for (const std::string& heap : analysis_.heaps) {
    EXPECT_NE(dom.find("<th scope=\"col\">" + html_escaped(heap) + " MB/s</th>"), std::string::npos)
        << heap;
  }
  for (const std::string& line : page_.verdict_lines) {
    EXPECT_NE(dom.find("<li>" + html_escaped(line) + "</li>"), std::string::npos) << line;
  }
  // The rows of the results table (the context tables have rows, and a tbody, of their own).
  const std::size_t start = dom.find("<tbody>", dom.find("<table class=\"results\">"));
  ASSERT_NE(start, std::string::npos);
  const std::string results = dom.substr(start, dom.find("</tbody>", start) - start);
  for (const TableRow& row : page_.table.rows) {
    EXPECT_NE(results.find("<th scope=\"row\">" + row.size + "</th>"), std::string::npos)
        << row.size;
  }
  EXPECT_EQ(count_of(results, "<tr"), 8U - 1);  // 1 MiB and 2 MiB folded into one row

  // Markup in a path stays text: the DOM holds no script, and the path reads as it was.
  EXPECT_EQ(external_references(dom), std::vector<std::string>{});
  EXPECT_NE(dom.find("<td>/opt/&lt;script&gt;alert(1)&lt;/script&gt;/libjemalloc.so.2</td>"),
            std::string::npos);
  EXPECT_EQ(count_of(dom, "<svg"), 2U);
}

TEST_F(HtmlPageInChromium, TakesAScreenshotThatShowsTheTableAndTheChart) {
  const fs::path file = dir_ / "screenshot.png";
  const ProgramResult run = open_page({"--screenshot=" + file.string(), "--window-size=1200,1600"});
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  const Screenshot shot = read_png(file);
  ASSERT_EQ(shot.width, 1200U);
  ASSERT_EQ(shot.height, 1600U);

  // Not blank: many colours, and a fair share of the page not white.
  std::set<std::uint32_t> colours;
  std::size_t not_white = 0;
  for (std::size_t i = 0; i + 2 < shot.rgb.size(); i += 3) {
    colours.insert((std::uint32_t{shot.rgb[i]} << 16) | (std::uint32_t{shot.rgb[i + 1]} << 8) |
                   shot.rgb[i + 2]);
    not_white += (shot.rgb[i] & shot.rgb[i + 1] & shot.rgb[i + 2]) != 0xff ? 1 : 0;
  }
  EXPECT_GT(colours.size(), 100U) << file;
  EXPECT_GT(not_white, shot.rgb.size() / 3 / 50) << file;

  // The throughput chart drawn: the lines of the first two heaps in their chart colours
  // (compare/export/gnuplot.cpp), which nothing else on the page uses.
  EXPECT_GT(pixels_near(shot, 0x1f77b4), 300U) << "glibc's line is not in " << file;
  EXPECT_GT(pixels_near(shot, 0xd62728), 300U) << "tcmalloc's line is not in " << file;
}

// Printed, a table longer than a page breaks between rows and repeats its header, and each
// chart fits on one page whole.
TEST_F(HtmlPageInChromium, PrintsWithoutCuttingARowOrAChart) {
  // A row per size from 1 B to 2 GiB, each told apart by its first cell.
  page_.table.rows.clear();
  for (int k = 0; k <= 31; ++k) {
    page_.table.rows.push_back({size_name(std::uint64_t{1} << k),
                                {"1.00 ms", std::to_string(500 + k), "500 us", "2000", "2.00x +",
                                 "714 us", "1400", "1.40x +"},
                                ""});
  }
  write_file(dir_ / "report.html", html_page(page_));
  const fs::path pdf = dir_ / "report.pdf";
  const ProgramResult run = open_page({"--no-pdf-header-footer", "--print-to-pdf=" + pdf.string()});
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  const std::vector<std::string> pages = pdf_pages(pdf);

  // Each row whole on one line of one page, from its size to its last cell; the header on each
  // page that has rows.
  std::set<std::size_t> table_pages;
  for (const TableRow& row : page_.table.rows) {
    const std::string start = squeezed(row.size + row.cells.front());
    const std::string end = squeezed(row.cells.back());
    std::size_t found = 0;
    for (std::size_t p = 0; p < pages.size(); ++p) {
      std::istringstream lines(pages[p]);
      for (std::string line; std::getline(lines, line);) {
        const std::string text = squeezed(line);
        if (text.rfind(start, 0) == 0) {
          ++found;
          table_pages.insert(p);
          EXPECT_EQ(text.substr(text.size() - std::min(text.size(), end.size())), end)
              << "page " << p + 1 << ": " << line;
        }
      }
    }
    EXPECT_EQ(found, 1U) << row.size << " in " << pdf;
  }
  ASSERT_GE(table_pages.size(), 2U) << "the table fits one page: " << pdf;
  for (const std::size_t p : table_pages) {
    EXPECT_NE(pages[p].find("block size "), std::string::npos) << "page " << p + 1 << " of " << pdf;
  }

  const std::size_t throughput = page_of(pages, "Throughput of each heap");
  ASSERT_LT(throughput, pages.size()) << pdf;
  EXPECT_NE(pages[throughput].find("heapsweep: allocate, zero-fill"), std::string::npos) << pdf;
  EXPECT_NE(pages[throughput].find("block size (log"), std::string::npos) << pdf;
  const std::size_t relative = page_of(pages, "Speed relative to the baseline");
  ASSERT_LT(relative, pages.size()) << pdf;
  EXPECT_NE(pages[relative].find("speed relative to glibc, by block size"), std::string::npos)
      << pdf;
  EXPECT_NE(
      pages[relative].find("block size (log", pages[relative].find("speed relative to glibc")),
      std::string::npos)
      << pdf;
}

}  // namespace
