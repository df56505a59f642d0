// The figures of a command's explaining run on their own: the file of counts read back, the
// cause in words, explain.csv and results.json, each on hand-built figures.
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "compare/explain/explain_csv.h"
#include "compare/explain/explain_json.h"
#include "compare/explain/workload_cause.h"
#include "compare/explain/workload_count_format.h"
#include "compare/explain/workload_counts.h"
#include "compare/explain/workload_table.h"

namespace {

// A file of counts with one slot per entry of `pids`, each with `mallocs` mallocs.
std::string counts_file(const std::vector<std::uint64_t>& pids, std::uint64_t mallocs,
                        std::uint32_t claimed) {
  // The header is copied out, changed and copied back, as a slot is copied in, because the
  // string's bytes need not be aligned for either struct. `claimed` is set apart from the number
  // of pids, so a test can claim more slots than it fills. There must be no more pids than slots
  // made by empty_counts(), or the copy below runs past the string.
  std::string bytes = empty_counts();
  HeapsweepCountHeader header{};
  std::memcpy(&header, bytes.data(), sizeof header);
  header.claimed = claimed;
  std::memcpy(bytes.data(), &header, sizeof header);
  for (std::size_t k = 0; k < pids.size(); ++k) {
    HeapsweepCountSlot slot{};
    slot.pid = pids[k];
    slot.calls[HEAPSWEEP_COUNT_MALLOC] = mallocs;
    // One less than the mallocs, so that a reader that mixed up the two counts would show.
    // `mallocs` must be at least 1: the subtraction is unsigned and 0 would wrap to a huge count.
    slot.calls[HEAPSWEEP_COUNT_FREE] = mallocs - 1;
    slot.bytes = mallocs * 100;
    std::memcpy(bytes.data() + sizeof header + k * sizeof slot, &slot, sizeof slot);
  }
  return bytes;
}

TEST(WorkloadCounts, SumEveryFilledSlotAndSayWhatIsMissingOrWrong) {
  // Two slots of 50 mallocs add up to 100, their frees to 49 + 49 = 98, and their bytes to 2 * 50
  // * 100 = 10000.
  const CountReading two = read_counts(counts_file({11, 12}, 50, 2));
  EXPECT_EQ(two.error, "");
  EXPECT_EQ(two.calls.malloc, 100);
  EXPECT_EQ(two.calls.free, 98);
  EXPECT_EQ(two.calls.bytes_asked, 10000U);
  EXPECT_EQ(two.counted_processes, 2);
  // A slot claimed by a process that ended before it wrote its pid counts nothing.
  EXPECT_EQ(read_counts(counts_file({11, 0}, 50, 2)).counted_processes, 1);
  // Claims past the slots are processes left uncounted.
  const CountReading full = read_counts(counts_file({11}, 50, HEAPSWEEP_COUNT_SLOTS + 3));
  EXPECT_EQ(full.uncounted_processes, 3);
  // A claim alone does not make a counted process: every slot is claimed here, yet only the one
  // with a pid counts.
  EXPECT_EQ(full.counted_processes, 1);
  EXPECT_NE(read_counts("short").error.find("has 5 bytes"), std::string::npos);
  std::string foreign = counts_file({11}, 50, 1);
  // The length stays right and one byte of the start is wrong, so the complaint is about the start
  // and not the size.
  foreign[0] = 'X';
  EXPECT_EQ(read_counts(foreign).error,
            "the file of counts does not start as the companion made it");
}

// One run's figures on the workload "jq", traced unless the test says otherwise. The memory system
// calls follow from `mmaps`: 40 give 40 mmap, 20 munmap and 30 brk, 90 in all. The halving rounds
// down, so 7 mmaps give 3 munmaps.
WorkloadCost cost(const std::string& heap, std::int64_t faults, std::int64_t mmaps,
                  std::int64_t peak_kib) {
  WorkloadCost c;
  c.heap = heap;
  c.workload = "jq";
  c.traced = true;
  c.usage.minor_faults = faults;
  c.usage.peak_resident_kib = peak_kib;
  c.calls.mmap.calls = mmaps;
  c.calls.munmap.calls = mmaps / 2;
  c.calls.brk.calls = 30;
  c.heap_calls.malloc = 5000;
  return c;
}

TEST(WorkloadCause, SaysTheFiguresThatAreApartAndOnlyThose) {
  struct Case {
    const char* what;
    WorkloadCost baseline;
    WorkloadCost heap;
    std::string words;
  };
  // Where nothing is far apart, the words quote the baseline's figures: "small counts" has 40
  // faults, 2 + 1 + 30 = 33 calls and 500 KiB, about 0.5 MiB. Peaks are given in KiB and said in
  // MiB: 9000 / 1024 is 8.8 and 5000 / 1024 is 4.9.
  const std::vector<Case> cases = {
      {"faults and maps apart", cost("glibc", 48000, 40, 90000),
       cost("jemalloc", 12000, 3100, 90500),
       "jemalloc takes 12,000 page faults per run, glibc 48,000; 3,100 mmap calls against 40"},
      {"maps alone apart", cost("glibc", 48000, 40, 90000), cost("jemalloc", 47000, 3100, 90000),
       "jemalloc makes 3,100 mmap calls per run, glibc 40"},
      {"peak alone apart", cost("glibc", 1000, 40, 8192), cost("mimalloc", 1010, 41, 20480),
       "mimalloc peaks at 20 MiB, glibc at 8.0 MiB"},
      {"faults and peak", cost("glibc", 1000, 40, 5000), cost("tcmalloc", 3000, 40, 9000),
       "tcmalloc takes 3,000 page faults per run, glibc 1,000; a peak of 8.8 MiB against 4.9 MiB"},
      // A quarter apart, but by fewer than a run's own variation.
      {"small counts", cost("glibc", 40, 2, 500), cost("tcmalloc", 90, 9, 1400),
       "each takes about 40 page faults and 33 memory system calls per run and peaks at about "
       "0.5 MiB: the difference lies in the heaps' own work"},
      {"alike", cost("glibc", 48000, 40, 90000), cost("jemalloc", 47000, 45, 91000),
       "each takes about 48,000 page faults and 90 memory system calls per run and peaks at about "
       "88 MiB: the difference lies in the heaps' own work"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The baseline goes first in both calls, though the sentence names the other heap first.
    EXPECT_EQ(contrast_words(c.baseline.heap, c.heap.heap, contrast_of(c.baseline, c.heap)),
              c.words);
  }
}

TEST(WorkloadCause, LeavesOutTheSystemCallsWhereEitherRunWasUntracedAndNeedsBothRuns) {
  // The 0 mmaps against glibc's 40 mean "not measured"; taken as a figure, they would add a clause
  // on mmap calls to the words.
  WorkloadCost untraced = cost("jemalloc", 12000, 0, 90000);
  untraced.traced = false;
  Explanation explanation;
  explanation.workloads = {cost("glibc", 48000, 40, 90000), untraced};
  EXPECT_EQ(workload_cause(explanation, "glibc", "jemalloc", "jq"),
            "jemalloc takes 12,000 page faults per run, glibc 48,000");
  // A workload or a heap without a run gives an empty cause, not an error.
  EXPECT_EQ(workload_cause(explanation, "glibc", "jemalloc", "sort"), "");
  EXPECT_EQ(workload_cause(explanation, "glibc", "tcmalloc", "jq"), "");
  EXPECT_EQ(with_thousands(-1234567), "-1,234,567");
  EXPECT_EQ(with_thousands(999), "999");
}

TEST(WorkloadCause, FarApartNeedsAQuarterAndTheLeastGap) {
  // Both bounds are inclusive: 25 on 100 is just a quarter and passes, 24 is not. From 10 to 15 is
  // half as much again, but the gap of 5 is under the least gap of 10. From 0 a quarter is
  // nothing, so the least gap alone decides.
  EXPECT_TRUE(far_apart(100, 125, 10));
  EXPECT_FALSE(far_apart(100, 124, 10));
  EXPECT_FALSE(far_apart(10, 15, 10));
  EXPECT_TRUE(far_apart(0, 10, 10));
  EXPECT_FALSE(far_apart(0, 0, 1));
}

TEST(WorkloadFiles, ExplainCsvHasARowPerWorkloadAndHeapWithUntracedCallsLeftEmpty) {
  Explanation explanation;
  explanation.made = true;
  WorkloadCost traced = cost("glibc", 100, 7, 2048);
  // A comma and quotes in one name: the field must be quoted and its inner quotes doubled, or the
  // row would split in the wrong places.
  traced.workload = "a, \"quoted\" name";
  WorkloadCost untraced = cost("tcmalloc", 90, 0, 2048);
  untraced.traced = false;
  explanation.workloads = {traced, untraced};
  const std::string csv = explain_csv(explanation);
  EXPECT_EQ(csv.substr(0, csv.find('\n')).rfind("heap,workload,malloc_calls,", 0), 0U);
  EXPECT_NE(csv.find("\nglibc,\"a, \"\"quoted\"\" name\",5000,0,0,0,0,0,0,0,0,0,yes,0,7,0,3,0,0,"
                     "0,0,0,30,0,100,0,2048,"),
            std::string::npos)
      << csv;
  // The fields after "no" that only tracing can fill are empty, not 0, while the faults (90) and
  // the peak (2048) still stand.
  EXPECT_NE(csv.find("\ntcmalloc,jq,5000,0,0,0,0,0,0,0,0,0,no,,,,,,,,,,,,90,0,2048,"),
            std::string::npos)
      << csv;
}

TEST(WorkloadFiles, TheTableSaysWhatIsUnknownOrUntracedRatherThanNone) {
  Explanation explanation;
  EXPECT_EQ(workload_explain_table(explanation), "");
  // 28 mmaps make 28 + 14 + 30 = 72 memory system calls. The bar in the workload's name must come
  // out escaped, or it would end the table's cell.
  WorkloadCost traced = cost("glibc", 4191, 28, 18060);
  traced.workload = "a|b";
  traced.counted_processes = 1;
  traced.heap_calls.bytes_asked = 501697195;
  WorkloadCost untraced = cost("tcmalloc", 5240, 0, 900);
  untraced.traced = false;
  untraced.counted_processes = 1;
  untraced.heap_calls.bytes_asked = 8192;
  // counted_processes stays at 0 here, so the table must say "unknown" although 5000 mallocs are
  // set.
  WorkloadCost uncounted = cost("jemalloc", 12, 3, 2);
  explanation.workloads = {traced, untraced, uncounted};
  EXPECT_EQ(workload_explain_table(explanation),
            "| workload | heap | heap calls | bytes asked | memory system calls | page faults | "
            "peak memory |\n"
            "|---|---|---:|---:|---:|---:|---:|\n"
            "| a\\|b | glibc | 5,000 | 478 MiB | 72 | 4,191 | 18 MiB |\n"
            "| jq | tcmalloc | 5,000 | 8.0 KiB | not traced | 5,240 | 900 KiB |\n"
            "| jq | jemalloc | unknown | unknown | 34 | 12 | 2.0 KiB |\n");
}

TEST(WorkloadFiles, ResultsJsonReadsBackTheSameFiguresAndRefusesAForeignHeapOrATwin) {
  Explanation explanation;
  explanation.made = true;
  WorkloadCost traced = cost("glibc", 100, 7, 2048);
  traced.heap_calls.cpp_new = 12;
  traced.heap_calls.bytes_asked = 123456;
  traced.counted_processes = 3;
  traced.traced_processes = 2;
  traced.wall_seconds = 0.25;
  WorkloadCost untraced = cost("tcmalloc", 90, 0, 2048);
  untraced.traced = false;
  explanation.workloads = {traced, untraced};
  // The reader checks each workload's heap against the names under context, so the document needs
  // both parts.
  nlohmann::json document = {
      {"context", {{"heaps", {{{"name", "glibc"}}, {{"name", "tcmalloc"}}}}}},
      {"explanation", explanation_json(explanation)}};
  EXPECT_TRUE(document["explanation"]["workloads"][1]["system_calls"].is_null());
  Explanation back;
  ASSERT_EQ(read_explanation(document, back), "");
  ASSERT_EQ(back.workloads.size(), 2U);
  // Comparing the written forms covers every field that explanation_json writes, without naming
  // each.
  EXPECT_EQ(explanation_json(back), explanation_json(explanation));

  // Each refusal below starts from a fresh copy of the good document with one thing changed, so
  // the message can only come from that change.
  nlohmann::json foreign = document;
  foreign["explanation"]["workloads"][1]["heap"] = "jemalloc";
  Explanation refused;
  EXPECT_EQ(read_explanation(foreign, refused),
            "an explanation of a workload under jemalloc, which is not one of its heaps");
  nlohmann::json twin = document;
  // Both entries are now "jq" under glibc; the same workload under two heaps, as in `document`, is
  // no twin.
  twin["explanation"]["workloads"][1] = twin["explanation"]["workloads"][0];
  EXPECT_EQ(read_explanation(twin, refused), "the explanation of \"jq\" under glibc comes twice");
  nlohmann::json negative = document;
  negative["explanation"]["workloads"][0]["heap_calls"]["malloc"] = -1;
  EXPECT_NE(read_explanation(negative, refused).find("malloc -1, not a count from 0"),
            std::string::npos);
  nlohmann::json many = document;
  // The shift is done in 64 bits, since 1 << 40 does not fit an int; it gives the 1099511627776 of
  // the message.
  many["explanation"]["workloads"][0]["counted_processes"] = std::int64_t{1} << 40;
  EXPECT_EQ(read_explanation(many, refused),
            "the explanation of a workload has counted_processes 1099511627776, more processes "
            "than a run can start");
  // The sweep's explanation has no workloads field: its files are as they were.
  Explanation sweep;
  sweep.made = true;
  // The field must be absent, not an empty list.
  EXPECT_FALSE(explanation_json(sweep).contains("workloads"));
}

}  // namespace
