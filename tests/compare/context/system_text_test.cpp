// The readings of the system's own texts, against small copies of what the kernel and dpkg
// print.
#include "compare/context/system_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/test_names.h"

namespace {

// Checks the pure parsers and formatters that turn system text into values, with no live system
// reads. Most tests are tables: each row has a label, an input and the expected result, where
// nullopt means the text gives no usable answer. This helper returns a fixture's contents, not its
// path, and is called while the tables are built, before the tests run. The dpkg parts fit
// together: dpkg_path_candidates gives the paths to ask about, owning_package reads the answer for
// one exact path, and package_version reads the version.
std::string fixture(const std::string& name) {
  std::ifstream file(std::string(HEAPSWEEP_FIXTURES) + "/context/" + name, std::ios::binary);
  EXPECT_TRUE(file.is_open()) << name;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// A model of nullopt is the expected answer for a processor that names none, not a skipped check.
struct CpuinfoCase {
  const char* what;
  std::string cpuinfo;
  std::optional<std::string> model;
};

// Without this overload GoogleTest would print the row as raw bytes when a case fails.
void PrintTo(const CpuinfoCase& c, std::ostream* os) {
  *os << c.what;
}

class CpuModel : public testing::TestWithParam<CpuinfoCase> {};

TEST_P(CpuModel, IsTheProcessorsNameOrNothing) {
  EXPECT_EQ(cpu_model_from_cpuinfo(GetParam().cpuinfo), GetParam().model);
}

// The field that names the processor differs by architecture, so there is a sample for each. On
// the armv7 sample the processor's name is expected rather than the board's, and the arm64 one
// shows that a missing name is not filled in.
INSTANTIATE_TEST_SUITE_P(Cpuinfo, CpuModel,
                         testing::Values(CpuinfoCase{"x86-64", fixture("cpuinfo_x86_64.txt"),
                                                     "AMD EPYC 7B13 64-Core Processor"},
                                         CpuinfoCase{"armv7 with a board",
                                                     fixture("cpuinfo_armv7.txt"),
                                                     "ARMv7 Processor rev 4 (v7l)"},
                                         CpuinfoCase{"power9", fixture("cpuinfo_power9.txt"),
                                                     "POWER9 (architected), altivec supported"},
                                         CpuinfoCase{"arm64 naming no model",
                                                     fixture("cpuinfo_arm64.txt"), std::nullopt},
                                         CpuinfoCase{"empty", "", std::nullopt}),
                         NameFromWhat());

// A plain TEST can share the name CpuModel because the table's suite is registered as
// Cpuinfo/CpuModel. Here the empty first field must not end the search: the Hardware line supplies
// BCM2835.
TEST(CpuModel, SkipsAnEmptyModelName) {
  EXPECT_EQ(cpu_model_from_cpuinfo("model name\t:\nHardware\t: BCM2835\n"), "BCM2835");
}

// The text is in kB but the expected figure is in bytes.
struct MeminfoCase {
  const char* what;
  std::string text;
  std::optional<std::uint64_t> bytes;
};

void PrintTo(const MeminfoCase& c, std::ostream* os) {
  *os << c.what;
}

class MemoryBytes : public testing::TestWithParam<MeminfoCase> {};

TEST_P(MemoryBytes, AreMemTotalInBytesOrNothing) {
  EXPECT_EQ(memory_bytes_from_meminfo(GetParam().text), GetParam().bytes);
}

// The last two rows sit on either side of the 64-bit limit. 18014398509481984 is 2^54, and times
// 1024 it is 2^64, one more than fits, so the result is nullopt instead of a wrapped 0. One kB
// less gives 2^64 - 1024, which fits. Zero memory counts as unknown, and a missing or different
// unit is refused rather than assumed to be kB.
INSTANTIATE_TEST_SUITE_P(
    Meminfo, MemoryBytes,
    testing::Values(MeminfoCase{"the kernel's text", fixture("meminfo.txt"), 24576000ULL * 1024},
                    MeminfoCase{"no MemTotal", "MemFree: 1024 kB\n", std::nullopt},
                    MeminfoCase{"zero", "MemTotal: 0 kB\n", std::nullopt},
                    MeminfoCase{"no unit", "MemTotal: 1024\n", std::nullopt},
                    MeminfoCase{"another unit", "MemTotal: 1024 MB\n", std::nullopt},
                    MeminfoCase{"not a number", "MemTotal: 12x4 kB\n", std::nullopt},
                    MeminfoCase{"too large for bytes", "MemTotal: 18014398509481984 kB\n",
                                std::nullopt},
                    MeminfoCase{"largest in bytes", "MemTotal: 18014398509481983 kB\n",
                                18014398509481983ULL * 1024}),
    NameFromWhat());

// The setting is the kernel's whole line, which lists every choice and puts brackets round the one
// in force.
struct ModeCase {
  const char* what;
  const char* setting;
  std::optional<std::string> mode;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
  *os << c.what;
}

class TransparentHugepageMode : public testing::TestWithParam<ModeCase> {};

TEST_P(TransparentHugepageMode, IsTheWordInBrackets) {
  EXPECT_EQ(selected_mode(GetParam().setting), GetParam().mode);
}

// Modes may contain a plus sign, so defer+madvise must come back whole and not as its last word.
// Brackets that are empty, unclosed or doubled give nullopt, so a malformed line never passes for
// a mode.
INSTANTIATE_TEST_SUITE_P(
    Settings, TransparentHugepageMode,
    testing::Values(ModeCase{"enabled", "always [madvise] never\n", "madvise"},
                    ModeCase{"first", "[always] madvise never\n", "always"},
                    ModeCase{"defrag", "always defer defer+madvise [madvise] never\n", "madvise"},
                    ModeCase{"hyphenated", "always defer [defer+madvise] madvise never\n",
                             "defer+madvise"},
                    ModeCase{"no brackets", "always madvise never\n", std::nullopt},
                    ModeCase{"empty brackets", "always [] never\n", std::nullopt},
                    ModeCase{"unclosed", "always [madvise never\n", std::nullopt},
                    ModeCase{"nested", "always [[madvise] never\n", std::nullopt},
                    ModeCase{"empty", "", std::nullopt}),
    NameFromWhat());

// The output holds dpkg's search answer, with lines of the form "package: path"; the path is the
// one that was asked about.
struct OwnerCase {
  const char* what;
  std::string output;
  const char* path;
  std::optional<std::string> package;
};

void PrintTo(const OwnerCase& c, std::ostream* os) {
  *os << c.what;
}

class OwningPackage : public testing::TestWithParam<OwnerCase> {};

// The path must match in full, and exactly one package must own it.
TEST_P(OwningPackage, IsTheOneOwnerOfThatVeryPath) {
  EXPECT_EQ(owning_package(GetParam().output, GetParam().path), GetParam().package);
}

// In the "another path" row the text lists libc under /lib while the question is about /usr/lib,
// so there is no match; trying the other spelling is left to dpkg_path_candidates. The "begins
// alike" row asks for libc.so where libc.so.6 is listed, which a prefix comparison would wrongly
// accept. With two owners neither is picked.
INSTANTIATE_TEST_SUITE_P(
    DpkgSearch, OwningPackage,
    testing::Values(OwnerCase{"libc", fixture("dpkg_search_libc.txt"),
                              "/lib/x86_64-linux-gnu/libc.so.6", "libc6:amd64"},
                    OwnerCase{"diverted", fixture("dpkg_search_diverted.txt"),
                              "/usr/lib/x86_64-linux-gnu/libjemalloc.so.2", "libjemalloc2:amd64"},
                    OwnerCase{"shared by two packages", fixture("dpkg_search_shared.txt"),
                              "/usr/lib/x86_64-linux-gnu/libfoo.so.1", std::nullopt},
                    OwnerCase{"another path", fixture("dpkg_search_libc.txt"),
                              "/usr/lib/x86_64-linux-gnu/libc.so.6", std::nullopt},
                    OwnerCase{"a path that only begins alike", fixture("dpkg_search_libc.txt"),
                              "/lib/x86_64-linux-gnu/libc.so", std::nullopt},
                    OwnerCase{"no owner named", ": /lib/x86_64-linux-gnu/libc.so.6\n",
                              "/lib/x86_64-linux-gnu/libc.so.6", std::nullopt},
                    OwnerCase{"nothing", "", "/lib/x86_64-linux-gnu/libc.so.6", std::nullopt}),
    NameFromWhat());

// The epoch before the colon and the revision after the hyphen are kept, and only the line end is
// dropped. More than one word is no version, so it gives nothing.
TEST(PackageVersion, IsTheWordDpkgPrinted) {
  EXPECT_EQ(package_version("2.36-9+deb12u9"), "2.36-9+deb12u9");
  EXPECT_EQ(package_version("1:5.3.0-1\n"), "1:5.3.0-1");
  EXPECT_EQ(package_version(""), std::nullopt) << "a package known but not installed";
  EXPECT_EQ(package_version("two words"), std::nullopt);
}

// The order of the candidates matters too, since the vectors are compared element by element.
struct CandidatesCase {
  const char* what;
  const char* path;
  std::vector<std::string> candidates;
};

void PrintTo(const CandidatesCase& c, std::ostream* os) {
  *os << c.what;
}

class DpkgPathCandidates : public testing::TestWithParam<CandidatesCase> {};

// The given path comes first, followed by its twin if it has one.
TEST_P(DpkgPathCandidates, AddTheOtherSideOfAMergedUsr) {
  EXPECT_EQ(dpkg_path_candidates(GetParam().path), GetParam().candidates);
}

// Merging /usr turns top-level folders such as /bin, /lib and /lib32 into links, so one file has
// two spellings and dpkg may record either. The whole folder name has to match: /usr/libexec
// begins with /usr/lib but has no twin, and neither has /usr/local/lib.
INSTANTIATE_TEST_SUITE_P(
    MergedUsr, DpkgPathCandidates,
    testing::Values(
        CandidatesCase{"usr lib",
                       "/usr/lib/x86_64-linux-gnu/libc.so.6",
                       {"/usr/lib/x86_64-linux-gnu/libc.so.6", "/lib/x86_64-linux-gnu/libc.so.6"}},
        CandidatesCase{"lib",
                       "/lib/x86_64-linux-gnu/libc.so.6",
                       {"/lib/x86_64-linux-gnu/libc.so.6", "/usr/lib/x86_64-linux-gnu/libc.so.6"}},
        CandidatesCase{
            "lib32", "/usr/lib32/libc.so.6", {"/usr/lib32/libc.so.6", "/lib32/libc.so.6"}},
        CandidatesCase{"usr bin", "/usr/bin/true", {"/usr/bin/true", "/bin/true"}},
        CandidatesCase{"usr local", "/usr/local/lib/libmine.so", {"/usr/local/lib/libmine.so"}},
        CandidatesCase{"usr libexec", "/usr/libexec/tool", {"/usr/libexec/tool"}},
        CandidatesCase{"elsewhere", "/opt/heap/libheap.so", {"/opt/heap/libheap.so"}}),
    NameFromWhat());

TEST(Iso8601Utc, IsTheMomentInUtc) {
  EXPECT_EQ(iso8601_utc(0), "1970-01-01T00:00:00Z");
  // 951782400 is exactly 11016 days of 86400 seconds, hence midnight. The year 2000 is a leap year
  // because 400 divides it, although 100 does too.
  EXPECT_EQ(iso8601_utc(951782400), "2000-02-29T00:00:00Z") << "a leap day";
  // This is 20812 whole days and 13607 seconds, and those seconds are 3 h 46 min 47 s.
  EXPECT_EQ(iso8601_utc(1798170407), "2026-12-25T03:46:47Z");
}

TEST(HexDigits, AreTwoLowerCaseDigitsABytePaddedWithZeros) {
  // 0x00 and 0x0f need their leading zeros: without them the four bytes would not give eight
  // digits, and the text could not be split back into bytes.
  EXPECT_EQ(hex_digits({0x00, 0x0f, 0xa0, 0xff}), "000fa0ff");
  EXPECT_EQ(hex_digits({}), "");
}

}  // namespace
