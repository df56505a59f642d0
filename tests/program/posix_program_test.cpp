// The built heapsweep on POSIX systems, where a test can bound its address space, freeze its
// clock, break its output and read its peak memory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/program/program_test_support.h"
#include "tests/support/test_names.h"

namespace {

TEST(PosixProgram, WritesEveryByteOfEveryBlock) {
  const ProgramResult run = run_heapsweep({});
  const std::uint64_t largest = largest_completed_block(parse_report(run.standard_output));
  ASSERT_GE(largest, GIB) << "this test needs a heap that grants at least 1 GiB";
  // A fill that the compiler dropped, or fused with the allocation into calloc, leaves fresh
  // pages untouched, and the program's peak memory stays at a few megabytes.
  EXPECT_GE(run.peak_resident_bytes, largest);
}

// A preloaded clock that stands still (tests/program/frozen_clock.cpp) makes every cycle take
// no time, so the whole report is known byte for byte.
const char FROZEN_CLOCK_REPORT[] =
    "           1\r\n           2\r\n           4\r\n           8\r\n"
    "          16\r\n          32\r\n          64\r\n         128\r\n"
    "         256\r\n         512\r\n        1024\r\n        2048\r\n"
    "        4096\r\n        8192\r\n       16384\r\n       32768\r\n"
    "       65536\r\n      131072\r\n      262144\r\n      524288\r\n"
    "     1048576\r\n     2097152\r\n     4194304\r\n     8388608\r\n"
    "    16777216\r\n    33554432\r\n    67108864\r\n   134217728\r\n"
    "   268435456\r\n   536870912\r\n  1073741824\r\n  2147483648\r\n";

const std::string OUT_OF_MEMORY =
    std::string("malloc(): #") + std::to_string(ENOMEM) + ". " + std::strerror(ENOMEM);

// The frozen-clock report of a heap that refuses `refused_size`: the lines before it, its
// size column, then the refusal line. A 32-bit process may be refused 2 GiB.
std::string frozen_clock_report_refusing(std::uint64_t refused_size) {
  const std::string full = FROZEN_CLOCK_REPORT;
  const std::string column = std::to_string(refused_size);
  const std::size_t column_end = full.find(column + "\r\n") + column.size() + 2;
  return full.substr(0, column_end) + OUT_OF_MEMORY + "\r\n";
}

class FrozenClock : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(FrozenClock, GivesTheSizeColumnsAloneWhateverTheArguments) {
  ProgramRun frozen;
  frozen.arguments = GetParam();
  // 2026-01-01 12:00:00 UTC
  frozen.environment = {"LD_PRELOAD=" HEAPSWEEP_FROZEN_CLOCK_LIBRARY,
                        "HEAPSWEEP_FROZEN_CLOCK=1767268800"};
  const ProgramResult run = run_heapsweep(frozen);
  EXPECT_EQ(run.exit_status, 0);
  if (sizeof(void*) == 4 && run.standard_output != FROZEN_CLOCK_REPORT) {
    EXPECT_EQ(run.standard_output, frozen_clock_report_refusing(std::uint64_t{1} << 31));
  } else {
    EXPECT_EQ(run.standard_output, FROZEN_CLOCK_REPORT);
  }
}

INSTANTIATE_TEST_SUITE_P(Arguments, FrozenClock,
                         testing::Values(std::vector<std::string>{},
                                         std::vector<std::string>{"--help"},
                                         std::vector<std::string>{"-n", "5", "two words", ""}),
                         name_by_argument_count);

TEST(PosixProgram, EndsWithTheRefusalLineWhenTheHeapRefuses) {
  ProgramRun run;
  std::uint64_t largest_possible = 0;
  if (SANITIZED) {
    // The sanitizer's shadow memory needs terabytes of address space, so its own heap limit
    // stands in for the kernel's.
    run.environment = base_environment(":max_allocation_size_mb=1");
    largest_possible = MIB;
  } else {
    run.address_space_bytes = 256 * MIB;
    largest_possible = 128 * MIB;
  }
  const ProgramResult result = run_program(HEAPSWEEP_PROGRAM, run);
  EXPECT_EQ(result.exit_status, 0);

  const ParsedReport report = parse_report(result.standard_output);
  expect_well_formed_doubling_sizes(report);
  ASSERT_TRUE(report.refused_block_size.has_value());
  EXPECT_LE(largest_completed_block(report), largest_possible);
  EXPECT_GE(*report.refused_block_size, SANITIZED ? 2 * MIB : 8 * MIB);
  EXPECT_EQ(report.refusal, OUT_OF_MEMORY);
}

// Each heap that a test can put in place with LD_PRELOAD, and what its own initialisation does
// when the address space is too small for it: it runs at the first malloc, which is glibc's
// allocation of the report's stream during start-up.
struct PreloadedHeap {
  const char* what;
  const char* library;          // "" for the C library's own heap
  const char* package;          // the Debian package that holds it
  int signal_of_failed_set_up;  // 0 when a failed set-up only makes malloc return null
  const char* message_of_failed_set_up;
  const char* message_of_refusal;  // what the heap itself writes on standard error
};

void PrintTo(const PreloadedHeap& c, std::ostream* os) {
  *os << c.what;
}

const PreloadedHeap PRELOADED_HEAPS[] = {
    {"glibc", "", "", 0, "", ""},
    // jemalloc 5.3 crashes inside its first malloc (a program that only calls malloc once
    // crashes the same way), from about 10.9 to 17.1 MB of address space.
    {"jemalloc", "libjemalloc.so.2", "libjemalloc2", SIGSEGV, "", ""},
    // tcmalloc 2.10 aborts with its own message, from about 8 to 16.5 MB.
    {"tcmalloc", "libtcmalloc_minimal.so.4", "libtcmalloc-minimal4", SIGABRT,
     "FATAL ERROR: Out of memory trying to allocate internal tcmalloc data",
     "tcmalloc: allocation failed"},
    {"mimalloc", "libmimalloc.so.2", "libmimalloc2.0", 0, "", ""},
};

// Limits from where the loader cannot map the libraries, through the few kilobytes where the
// heap has nothing left for start-up, to where a heap has room for a few megabytes.
std::vector<std::uint64_t> nearly_exhausted_address_spaces() {
  std::vector<std::uint64_t> limits;
  for (std::uint64_t limit = 5 * MIB; limit < 8 * MIB; limit += MIB / 32) {
    limits.push_back(limit);
  }
  for (std::uint64_t limit = 8 * MIB; limit <= 48 * MIB; limit += MIB / 2) {
    limits.push_back(limit);
  }
  return limits;
}

// The dynamic loader's own messages when it cannot map a library or allocate for itself.
bool loader_failed(const ProgramResult& result) {
  const std::string& message = result.standard_error;
  return result.exit_status == 127 && result.standard_output.empty() &&
         (message.find("error while loading shared libraries") != std::string::npos ||
          message == "out of memory\n" ||
          message == "cannot allocate TLS data structures for initial thread\n");
}

// When glibc cannot even allocate the CR LF stream, the report goes out through its own
// standard output, with plain LF line ends; the heap then refuses the first block too.
const std::string REPORT_WITHOUT_A_HEAP = "           1\n" + OUT_OF_MEMORY + "\n";

class NearlyExhaustedAddressSpace : public testing::TestWithParam<PreloadedHeap> {};

TEST_P(NearlyExhaustedAddressSpace, EndsWithStatus0AndAnExactReportUnlessStartUpIsNeverReached) {
  if (SANITIZED) {
    GTEST_SKIP() << "the sanitizer's shadow memory needs terabytes of address space";
  }
  const PreloadedHeap& heap = GetParam();
  ProgramRun run;
  if (*heap.library != '\0') {
    const std::string path = std::string(HEAPSWEEP_LIBRARY_DIR) + "/" + heap.library;
    if (access(path.c_str(), R_OK) != 0) {
      GTEST_SKIP() << path << " is not installed (Debian package " << heap.package
                   << HEAPSWEEP_PACKAGE_QUALIFIER << ")";
    }
    run.environment = {"LD_PRELOAD=" + path};
  }
  int reports = 0;
  for (const std::uint64_t limit : nearly_exhausted_address_spaces()) {
    SCOPED_TRACE("address space " + std::to_string(limit) + " bytes");
    run.address_space_bytes = limit;
    const ProgramResult result = run_program(HEAPSWEEP_PROGRAM, run);
    if (loader_failed(result)) {
      continue;
    }
    if (heap.signal_of_failed_set_up != 0 && result.signal == heap.signal_of_failed_set_up) {
      EXPECT_EQ(result.standard_output, "");
      EXPECT_NE(result.standard_error.find(heap.message_of_failed_set_up), std::string::npos)
          << result.standard_error;
      continue;
    }
    ++reports;
    ASSERT_EQ(result.signal, 0) << result.standard_error;
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    if (result.standard_output != REPORT_WITHOUT_A_HEAP) {
      const ParsedReport report = parse_report(result.standard_output);
      expect_well_formed_doubling_sizes(report);
      EXPECT_EQ(report.refusal, OUT_OF_MEMORY);
    }
    if (*heap.message_of_refusal == '\0' ||
        result.standard_error.find(heap.message_of_refusal) == std::string::npos) {
      EXPECT_EQ(result.standard_error, "");
    }
  }
  EXPECT_GT(reports, 0) << "no limit in the table let the program start";
}

INSTANTIATE_TEST_SUITE_P(Heaps, NearlyExhaustedAddressSpace, testing::ValuesIn(PRELOADED_HEAPS),
                         NameFromWhat());

TEST(PosixProgram, RunsOnA16KiBStack) {
  if (SANITIZED) {
    GTEST_SKIP() << "the sanitizer's shadow memory needs terabytes of address space";
  }
  // The address-space limit ends each sweep early: the stack's depth is the same for every
  // size, and a run's placement of the stack varies, so ten runs. The environment's strings
  // take room on the same stack: none, so that the program's own use is what is tested.
  ProgramRun run;
  run.only_given_environment = true;
  run.stack_bytes = 16 * 1024;
  run.address_space_bytes = 64 * MIB;
  for (int attempt = 0; attempt < 10; ++attempt) {
    const ProgramResult result = run_heapsweep(run);
    ASSERT_EQ(result.signal, 0) << "run " << attempt;
    EXPECT_EQ(result.exit_status, 0);
    expect_well_formed_doubling_sizes(parse_report(result.standard_output));
  }
}

struct FailingWrites {
  const char* what;
  OutputTarget target;
  std::uint64_t file_size_limit_bytes;
};

void PrintTo(const FailingWrites& c, std::ostream* os) {
  *os << c.what;
}

// Every write that fails, whether the device is full, the descriptor closed, the pipe without
// a reader or the file at its size limit, leaves the sweep running to its end.
const FailingWrites FAILING_WRITES[] = {
    {"full device", OutputTarget::FULL_DEVICE, 0},
    {"closed standard output", OutputTarget::CLOSED, 0},
    {"pipe without reader", OutputTarget::BROKEN_PIPE, 0},
    {"file size limit 0 bytes", OutputTarget::SIZE_LIMITED_FILE, 0},
    {"file size limit 100 bytes", OutputTarget::SIZE_LIMITED_FILE, 100},
    {"file size limit 500 bytes", OutputTarget::SIZE_LIMITED_FILE, 500},
};

class FailingOutput : public testing::TestWithParam<FailingWrites> {};

TEST_P(FailingOutput, NeitherStopsTheSweepNorChangesTheExitStatus) {
  ProgramRun run;
  run.output = GetParam().target;
  run.file_size_limit_bytes = GetParam().file_size_limit_bytes;
  const ProgramResult result = run_heapsweep(run);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_error, "");
  // Only a sweep that went on to the largest blocks touches this much memory.
  EXPECT_GE(result.peak_resident_bytes, GIB);
  if (run.output == OutputTarget::SIZE_LIMITED_FILE) {
    // The file keeps the report's first bytes up to the limit, its complete lines intact.
    const std::string& kept = result.standard_output;
    EXPECT_EQ(kept.size(), run.file_size_limit_bytes);
    const std::size_t last_line_end = kept.rfind("\r\n");
    if (last_line_end != std::string::npos) {
      expect_well_formed_doubling_sizes(parse_report(kept.substr(0, last_line_end + 2)));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FailingOutput, testing::ValuesIn(FAILING_WRITES), NameFromWhat());

}  // namespace
