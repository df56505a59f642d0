// The chart of a comparison on commands, drawn by the installed gnuplot as a comparison draws
// it: each heap's ratios by workload, and a note where there is nothing to draw.
#include "compare/export/workload_chart.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "compare/finish.h"
#include "tests/compare/export/workload_fixture.h"

namespace {

std::string contents_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(WorkloadChart, HasABlockPerHeapAndMeasureWithABoundedRatioAndARowPerWorkload) {
  // mimalloc's peak memory on the second workload has too few runs: no ratio, no row; jemalloc's
  // there reads the same in every run, an interval of one point, which is drawn.
  EXPECT_EQ(workload_chart_data(fixture_analysis()),
            "# jemalloc against glibc, wall time\n"
            "1 1.222 1.18 1.26\n"
            "2 0.8 0.75 0.85\n"
            "\n\n"
            "# jemalloc against glibc, peak memory\n"
            "1 0.8696 0.83 0.91\n"
            "2 1 1 1\n"
            "\n\n"
            "# mimalloc against glibc, wall time\n"
            "1 0.987 0.95 1.02\n"
            "2 1.0156 1.003 1.029\n"
            "\n\n"
            "# mimalloc against glibc, peak memory\n"
            "1 1.157 1.157 1.157\n"
            "\n\n");
}

TEST(WorkloadChart, IsANoteWhereThereIsNothingToDraw) {
  Analysis alone;
  alone.heaps = {"glibc"};
  alone.baseline = "glibc";
  EXPECT_EQ(workload_chart_gap(alone), "one heap alone has no ratio to another");
  Analysis unjudged = fixture_analysis();
  for (MeasureVerdict& v : unjudged.workload_verdicts) {
    v.verdict.ratio.reset();
  }
  EXPECT_EQ(workload_chart_gap(unjudged), "no heap has a bounded ratio to glibc on any workload");
  EXPECT_EQ(workload_chart_gap(fixture_analysis()), "");
}

TEST(WorkloadChart, IsDrawnByGnuplotWithTheWorkloadsNamedAsTheTableNamesThem) {
  const std::string gnuplot = installed_gnuplot();
  if (gnuplot.empty()) {
    GTEST_SKIP() << "no gnuplot installed (Debian's gnuplot-nox)";
  }
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("heapsweep-workload-chart-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string error = draw_workload_chart({gnuplot, 60}, fixture_analysis(), dir);
  EXPECT_EQ(error, "");
  const std::string svg = contents_of(dir / "workloads.svg");
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("jemalloc, peak memory"), std::string::npos);
  // The name's line end and escape are shown, never carried: gnuplot could not take them.
  EXPECT_NE(svg.find("\\x0a\\x1b[31m\\xfe"), std::string::npos) << svg.substr(0, 4000);
  EXPECT_TRUE(std::filesystem::exists(dir / "workloads.png"));
  const std::string script = contents_of(dir / "workloads.gp");
  EXPECT_EQ(script.find('\x1b'), std::string::npos);
  std::filesystem::remove_all(dir);
}

}  // namespace
