// The cost table says what the runs were: a capped run's wall time and peak memory are those of a
// sweep to its size ("glibc 0.01 s, peak RSS 10 MiB" under --up-to), which the table must say.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "compare/analysis/resources.h"
#include "compare/export/resource_table.h"

namespace {

constexpr std::uint64_t KIB = 1024;

struct CostCase {
  std::string name;
  std::vector<std::optional<std::uint64_t>> up_to;  // per run
  std::string column;                               // "" for no column at all
};

void PrintTo(const CostCase& c, std::ostream* out) {
  *out << c.name;
}

class CostTable : public testing::TestWithParam<CostCase> {};

TEST_P(CostTable, SaysHowFarTheRunsSwept) {
  std::vector<RunRecord> runs;
  int number = 0;
  for (const std::optional<std::uint64_t>& up_to : GetParam().up_to) {
    RunRecord run;
    run.heap = "glibc";
    run.run = ++number;
    run.cost = RunCost{0.01, {}};
    run.up_to = up_to;
    runs.push_back(run);
  }
  const Table table = resource_table(resource_medians({"glibc"}, runs));
  ASSERT_EQ(table.rows.size(), 1U);
  if (GetParam().column.empty()) {
    EXPECT_EQ(table.header.back(), "involuntary cs");
    EXPECT_EQ(table.legend.find("runs up to"), std::string::npos) << table.legend;
    return;
  }
  EXPECT_EQ(table.header.back(), "runs up to");
  EXPECT_EQ(table.rows[0].cells.back(), GetParam().column);
  EXPECT_NE(table.legend.find("not of the whole sweep to 2 GiB"), std::string::npos)
      << table.legend;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CostTable,
    testing::Values(
        CostCase{"whole sweeps", {std::nullopt, std::nullopt}, ""},
        CostCase{"capped by --up-to", {256 * KIB, 256 * KIB}, "256 KiB"},
        CostCase{"capped by --precision at the sizes open",
                 {4096 * KIB, 256 * KIB, 1024 * KIB},
                 "256 KiB to 4 MiB"},
        CostCase{"a whole sweep, then capped ones", {std::nullopt, 4096 * KIB}, "4 MiB to 2 GiB"}),
    [](const testing::TestParamInfo<CostCase>& info) {
      std::string name;
      for (const char c : info.param.name) {
        name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
      }
      return name;
    });

}  // namespace
