// The context as results.json holds it and as the lines above the table and in summary.md.
#include "compare/context/context_format.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

// Builds machine contexts by hand and checks their three forms: JSON, the aligned text above the
// table, and the Markdown list. Most tests start from this one filled-in context and change the
// part they are about, so an edit here shows up in many expected texts. The JSON tests write a
// context, read it back and compare the results, or break one part and expect an exception. The
// text tests compare whole outputs, including the padding, and then try unknown values and strings
// that could disturb a terminal or Markdown.
MachineContext known_context() {
  MachineContext context;
  context.compared_at = "2026-12-20T05:16:47Z";
  context.hostname = "bench1";
  context.cpu_model = "AMD EPYC 7B13 64-Core Processor";
  context.logical_cores = 15;
  // 24 GiB is 25769803776 bytes, the number expected in the JSON, and it is shown as "24.0 GiB".
  // The shift needs the 64-bit literal, as the result does not fit in 32 bits.
  context.memory_bytes = 24ULL << 30U;
  context.kernel =
      KernelIdentity{"Linux", "6.1.0-28-amd64", "#1 SMP PREEMPT_DYNAMIC Debian", "x86_64"};
  context.c_library_version = "2.36";
  context.transparent_hugepage_enabled = "always";
  context.transparent_hugepage_defrag = "madvise";
  // One heap is the C library's own with a known package, the other is preloaded and from no
  // package, so both wordings appear in each output. Members not listed keep their defaults.
  context.heaps = {
      {"glibc", false, "/usr/lib/x86_64-linux-gnu/libc.so.6", "libc6:amd64", "2.36-9+deb12u9"},
      {"mine", true, "/opt/libmine.so", std::nullopt, std::nullopt}};
  // 64 characters is the length of a SHA-256 in hexadecimal.
  context.program = {"/usr/bin/heapsweep", 123456, std::string(64, 'a')};
  context.seed = 42;
  context.command_line = {"heapsweep-compare", "--runs", "9"};
  return context;
}

// The whole document is compared, so a field that is added, dropped or renamed fails here. The
// order of keys does not matter to the comparison.
TEST(ContextJson, HoldsEveryField) {
  const nlohmann::json expected = nlohmann::json::parse(R"({
    "compared_at": "2026-12-20T05:16:47Z",
    "hostname": "bench1",
    "cpu_model": "AMD EPYC 7B13 64-Core Processor",
    "logical_cores": 15,
    "memory_bytes": 25769803776,
    "kernel": {"sysname": "Linux", "release": "6.1.0-28-amd64",
               "version": "#1 SMP PREEMPT_DYNAMIC Debian", "machine": "x86_64"},
    "c_library_version": "2.36",
    "transparent_hugepage": {"enabled": "always", "defrag": "madvise"},
    "heaps": [
      {"name": "glibc", "preloaded": false, "library": "/usr/lib/x86_64-linux-gnu/libc.so.6",
       "package": "libc6:amd64", "package_version": "2.36-9+deb12u9",
       "variant_of": null, "settings": [], "saved_reports": [], "malloc_from": null},
      {"name": "mine", "preloaded": true, "library": "/opt/libmine.so",
       "package": null, "package_version": null,
       "variant_of": null, "settings": [], "saved_reports": [],
       "malloc_from": "/opt/libmine.so"}],
    "program": {"path": "/usr/bin/heapsweep", "size_bytes": 123456,
                "sha256": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
    "workload_programs": [],
    "seed": 42,
    "command_line": ["heapsweep-compare", "--runs", "9"]
  })");
  MachineContext context = known_context();
  // Set for one heap only, so the same document shows malloc_from both as a path and as null.
  context.heaps[1].malloc_from = "/opt/libmine.so";  // as the probe found it in mine's runs
  EXPECT_EQ(nlohmann::json(context), expected) << nlohmann::json(context).dump(2);
  // The source of malloc follows the package note on the heap's line. Without it the line ends at
  // the bracket, as the full text further down shows.
  EXPECT_NE(context_text(context).find("(from no known package); malloc from /opt/libmine.so\n"),
            std::string::npos)
      << context_text(context);
}

TEST(ContextJson, ReadsBackWhatItWrote) {
  MachineContext context = known_context();
  // A variant of another heap: it has a setting and names the heap it varies, which the two heaps
  // of the known context leave empty.
  context.heaps.push_back({"huge",
                           false,
                           std::nullopt,
                           std::nullopt,
                           std::nullopt,
                           {"GLIBC_TUNABLES=glibc.malloc.hugetlb=1"},
                           "glibc",
                           {}});
  // A heap that has saved reports and no library, so a list of two file names makes the round trip
  // too.
  context.heaps.push_back(
      {"win", false, std::nullopt, std::nullopt, std::nullopt, {}, "", {"w1.txt", "w2.txt"}});
  context.heaps[0].malloc_from = "/lib/x86_64-linux-gnu/libc.so.6";
  MachineContext read_back;
  nlohmann::json(context).get_to(read_back);
  // Two JSON documents would also agree if the writer left a field out of both. The text is built
  // from the structs themselves, so the next comparison catches such a loss wherever the field is
  // shown.
  EXPECT_EQ(nlohmann::json(read_back), nlohmann::json(context));
  EXPECT_EQ(context_text(read_back), context_text(context));
}

// A comparison on commands runs no heapsweep: each workload's program is named in its place.
MachineContext commands_context() {
  // The sweep's own program is cleared, and there are two workloads: one with size and hash known,
  // one with neither, so each output has to deal with both.
  MachineContext context = known_context();
  context.program = {};
  context.workload_programs = {{"a", {"/usr/bin/true", 35664, std::string(64, 'b')}},
                               {"sort", {"/usr/bin/sort", std::nullopt, std::nullopt}}};
  return context;
}

TEST(ContextJson, ReadsBackTheCommandsPrograms) {
  const MachineContext context = commands_context();
  const nlohmann::json json = context;
  // The program's path, size and hash stand directly beside the workload's name, not in an object
  // of their own, and what is unknown is null.
  EXPECT_EQ(json.at("workload_programs"), nlohmann::json::parse(R"([
      {"name": "a", "path": "/usr/bin/true", "size_bytes": 35664,
       "sha256": "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"},
      {"name": "sort", "path": "/usr/bin/sort", "size_bytes": null, "sha256": null}])"));
  // The program object stays in place with an empty path, so a reader can still look the path up.
  EXPECT_EQ(json.at("program").at("path"), "") << "no heapsweep ran";
  MachineContext read_back;
  json.get_to(read_back);
  EXPECT_EQ(nlohmann::json(read_back), json);
  EXPECT_EQ(context_text(read_back), context_text(context));
}

// A comparison on commands written before their programs were recorded named the first one's as
// its program: it reads back, and shows the line it showed then.
TEST(ContextJson, ReadsAContextWithoutTheCommandsPrograms) {
  MachineContext earlier = known_context();
  earlier.program = {"/usr/bin/true", 35664, std::string(64, 'b')};
  nlohmann::json json = earlier;
  // The key is removed altogether. An empty array would be what today's writer produces for a
  // sweep, and would not test reading without it.
  json.erase("workload_programs");
  MachineContext read_back;
  json.get_to(read_back);
  EXPECT_TRUE(read_back.workload_programs.empty());
  EXPECT_EQ(context_text(read_back), context_text(earlier));
  // The three spaces are the padding for labels of at most 11 characters, such as "Huge pages:".
  EXPECT_NE(context_text(read_back).find("\nheapsweep:   /usr/bin/true (35664 bytes, "),
            std::string::npos)
      << context_text(read_back);
}

// A list that is missing is accepted, as the test above shows, but one that is present must be
// right. An object, a string, null or a list of numbers is refused, and so is an entry with a
// wrong type or a missing key. Size and hash may be null, yet the last case shows that the hash
// may not be left out.
TEST(ContextJson, RefusesCommandsProgramsOfTheWrongShape) {
  for (const char* wrong :
       {R"({"a": {"name": "a", "path": "/usr/bin/true", "size_bytes": 1, "sha256": null}})",
        R"("/usr/bin/true")", "null", "[1]",
        R"([{"name": 5, "path": "/usr/bin/true", "size_bytes": 1, "sha256": null}])",
        R"([{"name": "a", "size_bytes": 1, "sha256": null}])",
        R"([{"name": "a", "path": ["/usr/bin/true"], "size_bytes": 1, "sha256": null}])",
        R"([{"name": "a", "path": "/usr/bin/true", "size_bytes": "1", "sha256": null}])",
        R"([{"name": "a", "path": "/usr/bin/true", "size_bytes": 1, "sha256": 7}])",
        R"([{"name": "a", "path": "/usr/bin/true", "size_bytes": 1}])"}) {
    // Each case starts from a context that reads well, so the exception can come only from the
    // part replaced here.
    nlohmann::json json = known_context();
    // Parsed outside the expectation, so a slip in one of the literals fails the test instead of
    // passing for a refusal.
    json["workload_programs"] = nlohmann::json::parse(wrong);
    MachineContext read_back;
    EXPECT_THROW(json.get_to(read_back), nlohmann::json::exception) << wrong;
  }
}

TEST(ContextJson, MarksWhatIsUnknownAsNullNeverZeroOrEmpty) {
  MachineContext unknown;
  // One heap is needed so that there is an entry whose unknown fields can be looked at.
  unknown.heaps = {{"glibc", false, std::nullopt, std::nullopt, std::nullopt}};
  unknown.program.path = "/usr/bin/heapsweep";
  const nlohmann::json json = unknown;
  for (const char* field : {"compared_at", "hostname", "cpu_model", "logical_cores", "memory_bytes",
                            "kernel", "c_library_version"}) {
    EXPECT_TRUE(json.at(field).is_null()) << field;
  }
  EXPECT_TRUE(json.at("transparent_hugepage").at("enabled").is_null());
  EXPECT_TRUE(json.at("transparent_hugepage").at("defrag").is_null());
  for (const char* field : {"library", "package", "package_version"}) {
    EXPECT_TRUE(json.at("heaps").at(0).at(field).is_null()) << field;
  }
  EXPECT_TRUE(json.at("program").at("size_bytes").is_null());
  EXPECT_TRUE(json.at("program").at("sha256").is_null());
  // The seed and the command line have no unknown state: left unset they are written as the number
  // 0 and an empty array.
  EXPECT_TRUE(json.at("seed").is_number_unsigned());
  EXPECT_TRUE(json.at("command_line").is_array());
}

TEST(ContextText, HeadsTheTableInAFewAlignedLines) {
  // Values start in column 14, two spaces after the longest labels, "Huge pages:" and "Heap
  // glibc:" with 11 characters each. A longer label would move every line.
  EXPECT_EQ(context_text(known_context()),
            "Date:        2026-12-20T05:16:47Z, seed 42\n"
            "Command:     heapsweep-compare --runs 9\n"
            "Machine:     bench1: AMD EPYC 7B13 64-Core Processor, 15 logical cores, 24.0 GiB "
            "memory\n"
            "Kernel:      Linux 6.1.0-28-amd64 #1 SMP PREEMPT_DYNAMIC Debian x86_64, glibc 2.36\n"
            "Huge pages:  transparent always, defrag madvise\n"
            "heapsweep:   /usr/bin/heapsweep (123456 bytes, SHA-256 " +
                std::string(64, 'a') +
                ")\n"
                "Heap glibc:  the C library's own, /usr/lib/x86_64-linux-gnu/libc.so.6 (package "
                "libc6:amd64 2.36-9+deb12u9)\n"
                "Heap mine:   preloaded /opt/libmine.so (from no known package)\n");
}

TEST(ContextMarkdown, QuotesTheSystemsWordsInCodeSpans) {
  // Most values taken from the system stand in code spans, where Markdown leaves them alone. The
  // processor's name stands outside one, so it has to be escaped instead.
  EXPECT_EQ(context_markdown(known_context()),
            "- **Date:** `2026-12-20T05:16:47Z`, seed 42\n"
            "- **Command:** `heapsweep-compare --runs 9`\n"
            "- **Machine:** `bench1`: AMD EPYC 7B13 64-Core Processor, 15 logical cores, 24.0 GiB "
            "memory\n"
            "- **Kernel:** `Linux 6.1.0-28-amd64 #1 SMP PREEMPT_DYNAMIC Debian x86_64`, glibc "
            "`2.36`\n"
            "- **Huge pages:** transparent `always`, defrag `madvise`\n"
            "- **heapsweep:** `/usr/bin/heapsweep` (123456 bytes, SHA-256 `" +
                std::string(64, 'a') +
                "`)\n"
                "- **Heap glibc:** the C library's own, `/usr/lib/x86_64-linux-gnu/libc.so.6` "
                "(package `libc6:amd64` `2.36-9+deb12u9`)\n"
                "- **Heap mine:** preloaded `/opt/libmine.so` (from no known package)\n");
}

TEST(ContextText, NamesEachCommandsProgramInPlaceOfHeapsweep) {
  // "Program sort:" has 13 characters, so values start after 15 and each line is padded two spaces
  // wider than in a sweep's context. The second program shows the words used for an unknown size
  // and hash.
  const std::string programs = "Program a:     /usr/bin/true (35664 bytes, SHA-256 " +
                               std::string(64, 'b') +
                               ")\n"
                               "Program sort:  /usr/bin/sort (unknown bytes, SHA-256 unknown)\n";
  EXPECT_EQ(context_text(commands_context()),
            "Date:          2026-12-20T05:16:47Z, seed 42\n"
            "Command:       heapsweep-compare --runs 9\n"
            "Machine:       bench1: AMD EPYC 7B13 64-Core Processor, 15 logical cores, 24.0 GiB "
            "memory\n"
            "Kernel:        Linux 6.1.0-28-amd64 #1 SMP PREEMPT_DYNAMIC Debian x86_64, glibc 2.36\n"
            "Huge pages:    transparent always, defrag madvise\n" +
                programs +
                "Heap glibc:    the C library's own, /usr/lib/x86_64-linux-gnu/libc.so.6 (package "
                "libc6:amd64 2.36-9+deb12u9)\n"
                "Heap mine:     preloaded /opt/libmine.so (from no known package)\n");
  const std::string markdown = context_markdown(commands_context());
  // The list has no padding. The unknown hash is a plain word here, while a known one stands in a
  // code span.
  EXPECT_NE(markdown.find("- **Huge pages:** transparent `always`, defrag `madvise`\n"
                          "- **Program a:** `/usr/bin/true` (35664 bytes, SHA-256 `" +
                          std::string(64, 'b') +
                          "`)\n"
                          "- **Program sort:** `/usr/bin/sort` (unknown bytes, SHA-256 unknown)\n"
                          "- **Heap glibc:**"),
            std::string::npos)
      << markdown;
  // The colon matters: the command line still contains "heapsweep-compare", which this search does
  // not match.
  EXPECT_EQ(markdown.find("heapsweep:"), std::string::npos) << markdown;
}

// A workload's name read back from a folder is the user's text: in a label too, nothing in it
// moves a terminal's cursor or breaks a line.
TEST(ContextText, ShowsAHostileWorkloadNameHarmlessly) {
  MachineContext context = commands_context();
  // An escape sequence that clears the screen, a line break and Markdown's emphasis, all in one
  // name.
  context.workload_programs[1].name = "\x1b[2J\n*x*";
  const std::string text = context_text(context);
  // Control bytes become visible text, \x1b and \x0a, and the rest of the name stays as it is.
  // This label is the longest, so just two spaces follow it.
  EXPECT_NE(text.find("\nProgram \\x1b[2J\\x0a*x*:  /usr/bin/sort ("), std::string::npos) << text;
  const std::string markdown = context_markdown(context);
  // The label is not in a code span, so Markdown's characters are escaped after the control bytes
  // were replaced. That is why the backslash of \x1b is doubled and the bracket and stars each get
  // one.
  EXPECT_NE(markdown.find("\n- **Program \\\\x1b\\[2J\\\\x0a\\*x\\*:** `/usr/bin/sort`"),
            std::string::npos)
      << markdown;
  // The labels are already harmless in the rows themselves, so this does not depend on either of
  // the two formatters.
  for (const auto& [label, value] : context_rows(context)) {
    EXPECT_EQ(label.find('\x1b'), std::string::npos) << label;
  }
  for (const std::string& shown : {text, markdown}) {
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
  }
}

TEST(ContextText, SaysUnknownWhereNothingIsKnown) {
  MachineContext unknown;
  unknown.heaps = {{"glibc", false, std::nullopt, std::nullopt, std::nullopt}};
  unknown.program.path = "/usr/bin/heapsweep";
  // Each missing value is replaced on its own, so the sentences around it stay whole. An empty
  // command line leaves its label with the padding after it.
  EXPECT_EQ(context_text(unknown),
            "Date:        unknown, seed 0\n"
            "Command:     \n"
            "Machine:     unknown: unknown CPU, unknown logical cores, unknown memory\n"
            "Kernel:      unknown, glibc unknown\n"
            "Huge pages:  transparent unknown, defrag unknown\n"
            "heapsweep:   /usr/bin/heapsweep (unknown bytes, SHA-256 unknown)\n"
            "Heap glibc:  the C library's own, unknown (from no known package)\n");
}

// A command line is the user's, and may hold anything: it is shown so that a shell reads it
// back, with nothing that moves a terminal's cursor or breaks a Markdown line.
TEST(ContextText, ShowsAHostileCommandLineHarmlessly) {
  MachineContext context = known_context();
  // Each argument needs its own treatment: a space, an apostrophe, control bytes, a backtick and
  // an empty string. The first two words need no quotes and get none.
  context.command_line = {
      "heapsweep-compare", "--out", "my results", "it's", "\x1b[2J\nx", "a`b", ""};
  const std::string text = context_text(context);
  // The apostrophe closes the quotes, stands escaped by itself and opens them again, giving
  // 'it'\''s'. The empty argument is shown as '' because it would otherwise vanish.
  EXPECT_NE(text.find("Command:     heapsweep-compare --out 'my results' 'it'\\''s' "
                      "'\\x1b[2J\\x0ax' 'a`b' ''\n"),
            std::string::npos)
      << text;
  const std::string markdown = context_markdown(context);
  // The command holds a backtick, which would end a span opened with one, so the span is fenced
  // with two. Inside it backslashes are not doubled, unlike in a label.
  EXPECT_NE(markdown.find("- **Command:** ``heapsweep-compare --out 'my results' 'it'\\''s' "
                          "'\\x1b[2J\\x0ax' 'a`b' ''``\n"),
            std::string::npos)
      << markdown;
  for (const std::string& shown : {text, markdown}) {
    EXPECT_EQ(shown.find('\x1b'), std::string::npos);
  }

  // These two bytes can occur in a file name but never in UTF-8. The JSON value holds them as they
  // are, and trouble comes only when it is dumped.
  context.command_line = {"heapsweep-compare", "--out", "\xff\xfe"};
  const std::string json =
      nlohmann::json(context).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  EXPECT_NE(json.find("\"\xef\xbf\xbd\xef\xbf\xbd\""), std::string::npos)
      << "bytes that are not UTF-8 become U+FFFD when dumped as the header says";
}

TEST(ContextMarkdown, EscapesMarkdownInTheProcessorsName) {
  MachineContext context = known_context();
  // Holds an underscore, stars, square brackets and angle brackets. Left alone, the last would be
  // taken for an HTML tag and make the text after it bold.
  context.cpu_model = "Model_X *fast* [v2] <b>";
  EXPECT_NE(context_markdown(context).find("`bench1`: Model\\_X \\*fast\\* \\[v2\\] \\<b\\>, "),
            std::string::npos)
      << context_markdown(context);
}

}  // namespace
