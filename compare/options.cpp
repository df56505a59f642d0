/*
 * Turns the command line into a CompareOptions or one error message. parse_options walks the
 * arguments once, handing commands to take_workload and options with a value to apply, which tests
 * each value with the small parsers and stores it. Rules that depend on several options are
 * checked after that walk, when the order of the arguments no longer matters. The checks return ""
 * for success and the parsers of numbers return nothing for a bad value; the first error ends the
 * parsing and the half-filled options are dropped.
 */
#include "compare/options.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <optional>

#include "compare/explain/preload/readings_format.h"
#include "compare/read/excerpt.h"
#include "compare/read/report_parser.h"
#include "compare/run/environment.h"
#include "compare/workload/workload_file.h"

namespace {

constexpr int MOST_RUNS = 1000;
// A day, 86400 seconds. It caps --timeout directly and --max-time through duration_seconds.
constexpr int LONGEST_TIMEOUT = 24 * 60 * 60;
// Names go into file names (NAME-RUN.txt and its temporary) and table columns.
constexpr std::size_t LONGEST_HEAP_NAME = 64;

constexpr int MOST_WARMUPS = 100;

// parse_options refuses a name missing here as unknown before apply sees it, so a new option with
// a value needs both an entry here and a branch in apply. --help, --no-explain and --workload are
// handled apart.
const char* const OPTIONS_WITH_VALUES[] = {
    "--runs",  "--heaps",     "--heap",     "--variant",        "--report",   "--from",
    "--out",   "--timeout",   "--seed",     "--warmup",         "--baseline", "--program",
    "--up-to", "--precision", "--max-time", "--fail-if-slower", "--workloads"};

bool takes_value(const std::string& name) {
  return std::any_of(std::begin(OPTIONS_WITH_VALUES), std::end(OPTIONS_WITH_VALUES),
                     [&](const char* option) { return name == option; });
}

// A whole number from 1 to `most`, or nothing.
std::optional<int> whole_number(const std::string& value, int most) {
  int number = 0;
  // from_chars skips no blanks, takes no '+' and stops at the first character that does not fit:
  // "10x" gives 10 with end at the x, which the test of end refuses. An empty value or one too
  // large for int sets failure, and "-5" parses but falls below 1.
  const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (failure != std::errc{} || end != value.data() + value.size() || number < 1 || number > most) {
    return std::nullopt;
  }
  return number;
}

// A size in bytes with an optional binary unit ("4MiB", "256KiB", "1GiB", "4096"): a power of
// two from 1 B to the largest block heapsweep tries, or nothing.
std::optional<std::uint64_t> block_size(const std::string& value) {
  // The second number is a shift: KiB multiplies by 2 to the 10th.
  static const std::pair<const char*, int> UNITS[] = {{"KiB", 10}, {"MiB", 20}, {"GiB", 30}};
  std::string digits = value;
  int shift = 0;
  // One unit at most: "1GiBMiB" is no size.
  for (const auto& [unit, unit_shift] : UNITS) {
    const std::string suffix = unit;
    // The strict comparison leaves a bare "KiB" whole, so that it fails below as a number.
    if (digits.size() > suffix.size() &&
        digits.compare(digits.size() - suffix.size(), suffix.size(), suffix) == 0) {
      digits.resize(digits.size() - suffix.size());
      shift = unit_shift;
      break;
    }
  }
  std::uint64_t number = 0;
  const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // The limit is shifted down rather than the number up, so the shift below cannot overflow. For
  // "4MiB" the number is 4 and the shift 20, which gives 4194304 bytes.
  if (digits.empty() || failure != std::errc{} || end != digits.data() + digits.size() ||
      number == 0 || number > (LARGEST_BLOCK_SIZE >> shift)) {
    return std::nullopt;
  }
  const std::uint64_t bytes = number << shift;
  // A power of two has one bit set, and subtracting 1 clears it: 4096 & 4095 is 0. "3KiB" is 3072,
  // and 3072 & 3071 is 2048, so it is refused.
  if ((bytes & (bytes - 1)) != 0) {
    return std::nullopt;
  }
  return bytes;
}

// "90s", "5m", "1h" or plain seconds, from 1 s to a day.
std::optional<int> duration_seconds(const std::string& value) {
  int scale = 1;
  std::string digits = value;
  if (!digits.empty() && (digits.back() == 's' || digits.back() == 'm' || digits.back() == 'h')) {
    scale = digits.back() == 'h' ? 3600 : digits.back() == 'm' ? 60 : 1;
    digits.pop_back();
  }
  // Dividing the cap by the scale bounds the product too: "24h" passes, as 86400 / 3600 is 24, and
  // "25h" does not. "5m" has a cap of 1440 and becomes 300 seconds. A bare "m" leaves no digits,
  // which whole_number refuses.
  const std::optional<int> count = whole_number(digits, LONGEST_TIMEOUT / scale);
  if (!count) {
    return std::nullopt;
  }
  return *count * scale;
}

// A plain decimal number, the whole of `value` ("10", "2.5"), or nothing.
std::optional<double> decimal_number(const std::string& value) {
  double number = 0;
  // from_chars ignores the locale, so the decimal sign is a dot everywhere. It also reads "inf"
  // and "nan" as numbers; the callers' range tests have to refuse those.
  const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (value.empty() || failure != std::errc{} || end != value.data() + value.size()) {
    return std::nullopt;
  }
  return number;
}

// A percentage above 0 and at most 100, such as "10" or "2.5".
std::optional<double> percentage(const std::string& value) {
  const std::optional<double> number = decimal_number(value);
  // Both comparisons are false for nan, so it ends as nothing, like a number out of range.
  return number && *number > 0 && *number <= 100 ? number : std::nullopt;
}

// The margin of --fail-if-slower: a percentage above 0 and below 1000, such as "3" or "2.5".
std::optional<double> slower_margin(const std::string& value) {
  const std::optional<double> number = decimal_number(value);
  return number && *number > 0 && *number < 1000 ? number : std::nullopt;
}

std::vector<std::string> split_list(const std::string& list) {
  std::vector<std::string> items;
  std::size_t at = 0;
  while (at <= list.size()) {
    // With no comma left, npos becomes the list's size and the last item runs to the end. Empty
    // items are kept for the caller to refuse: "a," gives "a" and "", because the loop still runs
    // when at equals the size. An empty list gives one empty item.
    const std::size_t comma = std::min(list.find(',', at), list.size());
    items.push_back(list.substr(at, comma - at));
    at = comma + 1;
  }
  return items;
}

std::string check_name_length(const std::string& name) {
  if (name.size() <= LONGEST_HEAP_NAME) {
    return "";
  }
  return "the heap name " + quoted_excerpt(name, 20) + " is longer than " +
         std::to_string(LONGEST_HEAP_NAME) + " characters";
}

// `text` in small letters: names that differ only in case name the same report files on a file
// system that does not tell case apart (FAT, a case-folding folder).
std::string in_small_letters(std::string text) {
  // Changes ASCII letters only, whatever the locale; valid_heap_name lets no other letters into a
  // name.
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return text;
}

// Whether `text` ends with `end` in any case.
bool ends_with(const std::string& text, const std::string& end) {
  // The size test has to come first, or the subtraction would wrap for a text shorter than the
  // ending.
  return text.size() >= end.size() &&
         in_small_letters(text.substr(text.size() - end.size())) == in_small_letters(end);
}

// Two names of sources that differ only in case, which --heap, --variant and --report would
// give report files that are one file where case is not told apart; or "".
std::string check_names_apart(const CompareOptions& options) {
  // The known heaps are compared unless --heaps leaves them out, and then their names still
  // read as those heaps.
  std::vector<std::string> names = {"glibc", "jemalloc", "tcmalloc", "mimalloc"};
  for (const CustomHeap& heap : options.custom_heaps) {
    names.push_back(heap.name);
  }
  for (const HeapVariant& variant : options.variants) {
    names.push_back(variant.name);
  }
  for (const SavedReports& saved : options.saved_reports) {
    names.push_back(saved.name);
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      // Names that are exactly equal pass here: --report glibc=FILE may share the known heap's
      // name, and select_heaps refuses a name that really ends up twice in the comparison.
      if (names[i] != names[j] && in_small_letters(names[i]) == in_small_letters(names[j])) {
        // minmax gives references into names, which is not changed while they are used. Sorting
        // makes the message the same whichever name came first: "Foo" and "foo" are shown in that
        // order, since capitals sort before small letters.
        const auto [first, second] = std::minmax(names[i], names[j]);
        return first + " and " + second + " differ only in case: their reports (reports/" + first +
               "-1.txt, reports/" + second +
               "-1.txt) would be one file where case is not told apart; choose other names";
      }
    }
  }
  return "";
}

// A name that --heap, --variant or --report gives to a new source: its length, and no name
// whose reports could take another's file: NAME-warmup-K.txt is also the warm-up report K of
// the heap NAME would end in.
std::string check_new_name(const std::string& option, const std::string& name) {
  if (std::string error = check_name_length(name); !error.empty()) {
    return error;
  }
  if (ends_with(name, "-warmup")) {
    // The 7 characters cut off are "-warmup" in any case, so for "je-warmup" the message names the
    // warm-up reports of "je".
    return option + " " + name + ": a name ending in -warmup would share its reports' names (" +
           name + "-1.txt) with the warm-up reports of " + name.substr(0, name.size() - 7) +
           ": choose another name";
  }
  return "";
}

// A known heap's name always means that heap, so that "glibc" in a verdict is glibc's heap; in
// other letters ("GLIBC") it would read as that heap too.
std::string check_not_known(const std::string& option, const std::string& name) {
  const std::string small = in_small_letters(name);
  // This list has to keep step with known_heaps() in compare/heaps.cpp, and in small letters,
  // since it is compared with the lowered name.
  for (const char* known : {"glibc", "jemalloc", "tcmalloc", "mimalloc"}) {
    if (small == known) {
      return option + " " + name + ": " + name +
             " is the name of a heap this command knows and finds itself; give this one "
             "another name (such as my-" +
             name + ")";
    }
  }
  return "";
}

// A path (or a value) handed on to the loader, the file system, gnuplot and the terminal: a
// control character in it would end a line of gnuplot's script or reach the terminal raw.
std::string check_path(const std::string& option, const std::string& path) {
  // Without the cast, a byte of 0x80 or more would be negative where char is signed, and each
  // UTF-8 letter would count as a control character.
  bool control = std::any_of(path.begin(), path.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7f;
  });
  // The C1 controls U+0080 to U+009F in UTF-8 (0xc2 0x80 to 0xc2 0x9f), which a terminal may
  // take as controls too: U+009B is the escape sequence's start, like ESC [.
  for (std::size_t i = 0; i + 1 < path.size() && !control; ++i) {
    const auto lead = static_cast<unsigned char>(path[i]);
    const auto next = static_cast<unsigned char>(path[i + 1]);
    // Both bytes are needed to tell: U+009B is c2 9b and is refused, while U+00A0 is c2 a0 and
    // passes, as does a letter such as c3 a9.
    control = lead == 0xc2 && next >= 0x80 && next <= 0x9f;
  }
  if (!control) {
    return "";
  }
  return option + ": " + quoted_excerpt(path, 300) +
         " holds a control character, which this command does not hand on to the programs it "
         "runs";
}

// VARIABLE of VARIABLE=VALUE: a shell variable's name, and none of the loader's, which would put
// another heap in place than the one named.
std::string check_setting(const std::string& setting) {
  const std::size_t equals = setting.find('=');
  // With no '=' this is the whole setting, which the test of equals below refuses. An empty value,
  // as in "A=", is allowed.
  const std::string variable = setting.substr(0, equals);
  const bool shell_name = !variable.empty() && (variable[0] < '0' || variable[0] > '9') &&
                          std::all_of(variable.begin(), variable.end(), [](char c) {
                            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                   (c >= '0' && c <= '9') || c == '_';
                          });
  if (equals == std::string::npos || !shell_name) {
    return "--variant takes NAME=HEAP:VARIABLE=VALUE, not a setting " + quoted_excerpt(setting);
  }
  if (variable.rfind("LD_", 0) == 0) {
    return "--variant cannot set " + variable + ": the loader's variables decide which heap runs";
  }
  // These are set by heapsweep-compare for its own runs, so a variant's value would clash with it.
  if (variable.rfind("HEAPSWEEP_PROBE_", 0) == 0 || variable == HEAPSWEEP_EXPLAIN_FD_VARIABLE) {
    return "--variant cannot set " + variable + ": heapsweep-compare gives it to each run itself";
  }
  return "";
}

// --variant NAME=HEAP or NAME=HEAP:VARIABLE=VALUE; the same NAME again adds a setting. Only the
// first '=' and the ':' after it split the value, so a setting may hold '=', ':' and ','.
std::string add_variant(const std::string& value, CompareOptions& options) {
  const std::size_t equals = value.find('=');
  // The ':' is sought only after the '='. In "je2=jemalloc:MALLOC_CONF=narenas:1" the '=' is at 3
  // and the ':' at 12, so the base is the 8 characters between them and the setting is
  // "MALLOC_CONF=narenas:1", its own '=' and ':' untouched.
  const std::size_t colon = equals == std::string::npos ? equals : value.find(':', equals);
  const std::string name = value.substr(0, equals);
  const std::string base =
      equals == std::string::npos
          ? ""
          : value.substr(equals + 1,
                         colon == std::string::npos ? std::string::npos : colon - equals - 1);
  // Without an '=' the base is empty, and valid_heap_name refuses it here.
  if (!valid_heap_name(name) || !valid_heap_name(base)) {
    return "--variant takes NAME=HEAP or NAME=HEAP:VARIABLE=VALUE, not " + quoted_excerpt(value);
  }
  // Both checks run before the loop starts, and the first one with something to say is reported.
  for (const std::string& error :
       {check_new_name("--variant", name), check_not_known("--variant", name)}) {
    if (!error.empty()) {
      return error;
    }
  }
  auto variant = std::find_if(options.variants.begin(), options.variants.end(),
                              [&](const HeapVariant& v) { return v.name == name; });
  if (variant == options.variants.end()) {
    options.variants.push_back({name, base, {}});
    // The iterator is taken anew because push_back may have moved the elements.
    variant = options.variants.end() - 1;
  } else if (variant->base != base) {
    return "--variant " + name + " is given as a variant of both " + variant->base + " and " + base;
  }
  // NAME=HEAP alone makes a variant without settings; given again with the same base it changes
  // nothing.
  if (colon == std::string::npos) {
    return "";
  }
  const std::string setting = value.substr(colon + 1);
  if (std::string error = check_setting(setting); !error.empty()) {
    return error;
  }
  const std::string variable = setting.substr(0, setting.find('='));
  // Variables are compared through variable_identity rather than by spelling, so two spellings
  // with one identity count as the same variable set twice.
  if (std::any_of(variant->settings.begin(), variant->settings.end(), [&](const std::string& s) {
        return variable_identity(s.substr(0, s.find('='))) == variable_identity(variable);
      })) {
    return "--variant " + name + " sets " + variable + " twice";
  }
  variant->settings.push_back(setting);
  return "";
}

// Applies one option with its value to `options`; returns what is wrong, or "".
std::string apply(const std::string& name, const std::string& value, CompareOptions& options) {
  // A repeated option follows one of two rules. --heap, --variant, --report and --workloads add to
  // what is there, while the others replace the earlier value, so the last one counts. Each branch
  // stores its value only after its checks have passed; a variant's setting is checked once the
  // variant itself is in the list.
  if (name == "--runs") {
    const std::optional<int> runs = whole_number(value, MOST_RUNS);
    if (!runs) {
      return "--runs takes a whole number from 1 to " + std::to_string(MOST_RUNS) + ", not " +
             quoted_excerpt(value);
    }
    options.runs = *runs;
  } else if (name == "--timeout") {
    const std::optional<int> timeout = whole_number(value, LONGEST_TIMEOUT);
    if (!timeout) {
      return "--timeout takes whole seconds from 1 to " + std::to_string(LONGEST_TIMEOUT) +
             ", not " + quoted_excerpt(value);
    }
    options.timeout_seconds = *timeout;
  } else if (name == "--warmup") {
    // Zero is let in by its exact spelling, since whole_number starts at 1; "00" is refused.
    const std::optional<int> warmups = value == "0" ? 0 : whole_number(value, MOST_WARMUPS);
    if (!warmups) {
      return "--warmup takes a whole number from 0 to " + std::to_string(MOST_WARMUPS) + ", not " +
             quoted_excerpt(value);
    }
    options.warmups = *warmups;
  } else if (name == "--seed") {
    std::uint64_t seed = 0;
    // Read as unsigned, so "-1" is refused rather than wrapped, and a number above the 64-bit
    // range sets failure.
    const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), seed);
    if (value.empty() || failure != std::errc{} || end != value.data() + value.size()) {
      return "--seed takes a whole number from 0 to 18446744073709551615, not " +
             quoted_excerpt(value);
    }
    options.seed = seed;
  } else if (name == "--heaps") {
    std::vector<std::string> heaps = split_list(value);
    for (std::size_t i = 0; i < heaps.size(); ++i) {
      if (!valid_heap_name(heaps[i])) {
        return "--heaps takes heap names separated by commas, not " + quoted_excerpt(value);
      }
      if (std::string error = check_name_length(heaps[i]); !error.empty()) {
        return error;
      }
      // Searches only the items before i, so reaching the end of that range means the name is new.
      // For "a,b,a" the third item is found at index 0 and refused.
      if (std::find(heaps.begin(), heaps.begin() + static_cast<std::ptrdiff_t>(i), heaps[i]) !=
          heaps.begin() + static_cast<std::ptrdiff_t>(i)) {
        return "--heaps names " + heaps[i] + " twice";
      }
    }
    // Whether each name is a heap at all is left to select_heaps, because a --heap or --variant
    // that defines it may come later on the command line.
    options.heaps = std::move(heaps);
  } else if (name == "--heap") {
    const std::size_t equals = value.find('=');
    // The first '=' splits, so the path may hold others. The test for npos has to stay first:
    // equals + 1 would wrap to 0 after it. The last test refuses an empty path.
    if (equals == std::string::npos || !valid_heap_name(value.substr(0, equals)) ||
        equals + 1 == value.size()) {
      return "--heap takes NAME=PATH, not " + quoted_excerpt(value);
    }
    const std::string heap_name = value.substr(0, equals);
    for (const std::string& error :
         {check_new_name("--heap", heap_name), check_not_known("--heap", heap_name),
          check_path("--heap " + heap_name, value.substr(equals + 1))}) {
      if (!error.empty()) {
        return error;
      }
    }
    if (std::any_of(options.custom_heaps.begin(), options.custom_heaps.end(),
                    [&](const CustomHeap& heap) { return heap.name == heap_name; })) {
      return "--heap names " + heap_name + " twice";
    }
    options.custom_heaps.push_back({value.substr(0, equals), value.substr(equals + 1)});
  } else if (name == "--variant") {
    return add_variant(value, options);
  } else if (name == "--report") {
    const std::size_t equals = value.find('=');
    if (equals == std::string::npos || !valid_heap_name(value.substr(0, equals)) ||
        equals + 1 == value.size()) {
      return "--report takes NAME=FILE, not " + quoted_excerpt(value);
    }
    const std::string source = value.substr(0, equals);
    // Unlike --heap, this does not call check_not_known: a report saved on another machine may
    // well be glibc's, and may carry that name.
    for (const std::string& error : {check_new_name("--report", source),
                                     check_path("--report " + source, value.substr(equals + 1))}) {
      if (!error.empty()) {
        return error;
      }
    }
    auto saved = std::find_if(options.saved_reports.begin(), options.saved_reports.end(),
                              [&](const SavedReports& s) { return s.name == source; });
    if (saved == options.saved_reports.end()) {
      options.saved_reports.push_back({source, {}});
      saved = options.saved_reports.end() - 1;
    }
    saved->files.push_back(value.substr(equals + 1));
  } else if (name == "--from") {
    if (value.empty()) {
      return "--from needs a folder name";
    }
    if (std::string error = check_path("--from", value); !error.empty()) {
      return error;
    }
    options.from_dir = value;
  } else if (name == "--baseline") {
    if (!valid_heap_name(value)) {
      return "--baseline takes a heap's name, not " + quoted_excerpt(value);
    }
    // Only the form of the name is checked here, not whether such a heap is compared.
    options.baseline = value;
  } else if (name == "--up-to") {
    const std::optional<std::uint64_t> size = block_size(value);
    if (!size) {
      return "--up-to takes a block size that is a power of two from 1 to 2GiB, in bytes or with "
             "KiB, MiB or GiB (4MiB, 256KiB, 4096), not " +
             quoted_excerpt(value);
    }
    options.up_to = *size;
  } else if (name == "--precision") {
    const std::optional<double> percent = percentage(value);
    if (!percent) {
      return "--precision takes a percentage above 0 and at most 100 (10 for +-10%), not " +
             quoted_excerpt(value);
    }
    options.precision_percent = *percent;
  } else if (name == "--max-time") {
    const std::optional<int> seconds = duration_seconds(value);
    if (!seconds) {
      return "--max-time takes a duration from 1 s to 24 h (90s, 5m, 1h or plain seconds), not " +
             quoted_excerpt(value);
    }
    options.max_seconds = *seconds;
  } else if (name == "--fail-if-slower") {
    const std::optional<double> margin = slower_margin(value);
    if (!margin) {
      return "--fail-if-slower takes a percentage above 0 and below 1000 (3 for 3% slower), not " +
             quoted_excerpt(value);
    }
    options.fail_if_slower_percent = *margin;
  } else if (name == "--program") {
    if (std::string error = check_path("--program", value); !error.empty()) {
      return error;
    }
    options.program = value;
  } else if (name == "--workloads") {
    WorkloadLines lines = read_workload_file(value);
    if (!lines.error.empty()) {
      return lines.error;
    }
    // Appended in the order of the command line, together with the commands of --workload;
    // check_workloads then looks at all the names at once, so a name repeated between the two is
    // found.
    options.workloads.insert(options.workloads.end(), lines.workloads.begin(),
                             lines.workloads.end());
  } else if (name == "--out") {
    if (value.empty()) {
      return "--out needs a folder name";
    }
    if (std::string error = check_path("--out", value); !error.empty()) {
      return error;
    }
    options.out_dir = value;
  } else {
    // Reached only if a name is listed in OPTIONS_WITH_VALUES and has no branch above.
    return "unknown option " + quoted_excerpt(name);
  }
  return "";
}

}  // namespace

bool valid_heap_name(const std::string& name) {
  // Allows none of the characters that separate parts of an option's value ('=', ':' and ',') and
  // no '/', so a name splits cleanly and stays one part of a path. The ranges are spelled out
  // because isalnum depends on the locale. "." and ".." pass here; check_workloads refuses them
  // for its folders.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
  });
}

namespace {

// The options a rebuild from --from has no use for: it runs nothing, and takes the settings of
// the comparison it rebuilds. Only --out, --baseline and --fail-if-slower apply to it.
std::string check_from_alone(const CompareOptions& options, const std::vector<std::string>& given) {
  if (!options.from_dir) {
    return "";
  }
  // The list also holds --no-explain, --workload and "--", so these are refused beside --from as
  // well. The first one on the command line is the one named.
  for (const std::string& name : given) {
    if (name != "--from" && name != "--out" && name != "--baseline" && name != "--fail-if-slower") {
      return name +
             " does not apply to --from, which runs nothing and keeps the settings of the "
             "comparison it rebuilds (only --out, --baseline and --fail-if-slower go with it)";
    }
  }
  return "";
}

// The program's own name, as a workload given without --workload NAME is called.
std::string base_name(const std::string& program) {
  // "/usr/bin/sort" gives "sort". A program ending in '/' gives an empty name, which
  // check_workloads refuses.
  const std::size_t slash = program.find_last_of('/');
  return slash == std::string::npos ? program : program.substr(slash + 1);
}

// The workloads' names go into folder names (outputs/NAME/) and table rows, as heap names do.
std::string check_workloads(const CompareOptions& options) {
  const std::vector<Workload>& workloads = options.workloads;
  for (std::size_t i = 0; i < workloads.size(); ++i) {
    const std::string& name = workloads[i].name;
    // "." and ".." are made of allowed characters, but as folder names they would mean outputs/
    // itself and the folder above it.
    if (!valid_heap_name(name) || name == "." || name == "..") {
      return "the workload name " + quoted_excerpt(name) +
             " is not a name: letters, digits, '-', '_' and '.' (give one with --workload NAME "
             "-- PROGRAM ...)";
    }
    if (name.size() > LONGEST_HEAP_NAME) {
      return "the workload name " + quoted_excerpt(name, 20) + " is longer than " +
             std::to_string(LONGEST_HEAP_NAME) + " characters";
    }
    // An empty first argument, as in --workload a -- "", counts as no program.
    if (workloads[i].argv.empty() || workloads[i].argv.front().empty()) {
      return "the workload " + name + " has no program: give it as --workload " + name +
             " -- PROGRAM ARGS...";
    }
    for (std::size_t j = 0; j < i; ++j) {
      // Compared in small letters at once, so one test finds both equal names and names that
      // differ only in case; the message then tells them apart.
      if (in_small_letters(workloads[j].name) == in_small_letters(name)) {
        return workloads[j].name == name
                   ? "the workload name " + name + " is given twice"
                   : "the workload names " + workloads[j].name + " and " + name +
                         " differ only in case: their outputs would be one folder where case is "
                         "not told apart; choose other names";
      }
    }
  }
  if (workloads.empty()) {
    return "";
  }
  // Options that shape heapsweep's sweep, which a comparison on commands does not run.
  static const std::pair<const char*, const char*> SWEEP_ONLY[] = {
      {"--up-to", "a size of heapsweep's sweep"},
      {"--program", "the heapsweep to run"},
      {"--report", "a report of heapsweep's"}};
  for (const auto& [option, what] : SWEEP_ONLY) {
    // Reads options.given and not the values, so an option is noticed whatever value it was given.
    // The caller has to fill that list first.
    if (std::find(options.given.begin(), options.given.end(), option) != options.given.end()) {
      return std::string(option) + " names " + what +
             ", and a comparison on commands runs the commands in place of heapsweep: leave it "
             "out, or compare the sweep on its own";
    }
  }
  return "";
}

// `--workload NAME -- PROGRAM ARGS...` or `-- PROGRAM ARGS...` from arguments[i] on: the command
// runs up to the next --workload or the end. Returns what is wrong, or "".
std::string take_workload(const std::vector<std::string>& arguments, std::size_t& i,
                          CompareOptions& options) {
  // On entry i is at "--" or --workload; on success it is left at the last argument used, because
  // the loop in parse_options adds one itself.
  std::string name;
  bool named = false;
  if (arguments[i] != "--") {
    named = true;
    if (arguments[i].rfind("--workload=", 0) == 0) {
      // 11 is the length of "--workload=".
      name = arguments[i].substr(11);
    } else if (i + 1 < arguments.size()) {
      name = arguments[++i];
    } else {
      return "--workload needs a name, then -- PROGRAM ARGS...";
    }
    if (i + 1 >= arguments.size() || arguments[i + 1] != "--") {
      return "--workload " + quoted_excerpt(name) + " takes its command after --: --workload " +
             "NAME -- PROGRAM ARGS...";
    }
    ++i;
  }
  Workload workload{name, {}};
  // The first ++i steps over the "--". From there on each argument belongs to the command, even
  // one like --runs, so this program's own options have to come before the first command.
  for (++i; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--workload" || argument.rfind("--workload=", 0) == 0) {
      // Steps back so that the caller's loop lands on this --workload again. In "--workload a --
      // ls -l --workload b -- pwd" the loop stops at index 5, i goes back to 4, and the next round
      // starts at 5.
      --i;
      break;
    }
    workload.argv.push_back(argument);
  }
  if (workload.argv.empty()) {
    return named ? "--workload " + quoted_excerpt(name) + " has no command after --"
                 : "-- needs a command after it: -- PROGRAM ARGS...";
  }
  if (!named) {
    workload.name = base_name(workload.argv.front());
  }
  options.workloads.push_back(std::move(workload));
  return "";
}

}  // namespace

ParsedOptions parse_options(const std::vector<std::string>& arguments) {
  CompareOptions options;
  std::vector<std::string> given;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help" || argument == "-h") {
      // Parsing goes on, so a mistake elsewhere on the command line is still reported in place of
      // the help.
      options.help = true;
      continue;
    }
    if (argument == "--no-explain") {
      options.explain = false;
      given.push_back(argument);
      continue;
    }
    // The two spellings are tested exactly, since a plain prefix test would also take --workloads,
    // which is another option.
    if (argument == "--" || argument == "--workload" || argument.rfind("--workload=", 0) == 0) {
      const std::string option = argument == "--" ? "--" : "--workload";
      if (std::string error = take_workload(arguments, i, options); !error.empty()) {
        return {std::nullopt, error};
      }
      if (std::find(given.begin(), given.end(), option) == given.end()) {
        given.push_back(option);
      }
      continue;
    }
    if (argument.rfind("--", 0) != 0) {
      return {std::nullopt, "unexpected argument " + quoted_excerpt(argument)};
    }
    // The first '=' splits, so "--heap=my=/lib/x.so" gives --heap the value "my=/lib/x.so".
    const std::size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    // The bare forms were taken above, so these names get here only with an '='.
    if (name == "--help" || name == "--no-explain") {
      return {std::nullopt, name + " takes no value"};
    }
    if (!takes_value(name)) {
      return {std::nullopt, "unknown option " + quoted_excerpt(name)};
    }
    std::string value;
    if (equals != std::string::npos) {
      value = argument.substr(equals + 1);
    } else if (i + 1 < arguments.size()) {
      // The next argument is the value whatever it looks like: "--out --runs" names a folder
      // "--runs". Moving i on keeps it from being read as an option too.
      value = arguments[++i];
    } else {
      return {std::nullopt, name + " needs a value"};
    }
    if (std::string error = apply(name, value, options); !error.empty()) {
      return {std::nullopt, error};
    }
    if (std::find(given.begin(), given.end(), name) == given.end()) {
      given.push_back(name);
    }
  }
  // These checks wait until the loop has ended because they relate options to one another: --from
  // may follow the option it excludes, and --precision may follow --max-time.
  if (std::string error = check_from_alone(options, given); !error.empty()) {
    return {std::nullopt, error};
  }
  if (options.max_seconds && !options.precision_percent) {
    return {std::nullopt, "--max-time bounds the rounds of --precision: give --precision too"};
  }
  if (std::string error = check_names_apart(options); !error.empty()) {
    return {std::nullopt, error};
  }
  // Has to come before check_workloads, which looks in this list for the options of the sweep.
  options.given = given;
  if (std::string error = check_workloads(options); !error.empty()) {
    return {std::nullopt, error};
  }
  return {options, ""};
}

const char* usage() {
  // The defaults and limits in this text are written by hand, not taken from the constants above
  // or from CompareOptions, so a change to one of those needs a change here too. main sends the
  // text to standard output for --help and to standard error after a mistake.
  return "Usage: heapsweep-compare [OPTION]...\n"
         "       heapsweep-compare [OPTION]... -- PROGRAM [ARG]...\n"
         "       heapsweep-compare [OPTION]... --workload NAME -- PROGRAM [ARG]... ...\n"
         "Runs heapsweep several times under each heap and compares their throughput; or, given\n"
         "commands, runs each of them under each heap and compares their wall time and peak\n"
         "memory.\n"
         "\n"
         "  --runs N          runs of heapsweep per heap (default 10)\n"
         "  --heaps A,B,...   only these heaps: glibc, jemalloc, tcmalloc, mimalloc, or a name\n"
         "                    given with --heap (default: glibc and every other one installed)\n"
         "  --heap NAME=PATH  also an allocator library of your own, preloaded from PATH\n"
         "  --variant NAME=HEAP[:VARIABLE=VALUE]\n"
         "                    also HEAP run with VARIABLE=VALUE in its environment, under the\n"
         "                    name NAME; give NAME again for more settings (no LD_ variable)\n"
         "  --report NAME=FILE  also a report that heapsweep wrote elsewhere, read as one run\n"
         "                    of NAME; give NAME again for more runs. With only --report,\n"
         "                    nothing is run\n"
         "  --from DIR        rebuild the results of the comparison in DIR (its reports/ and\n"
         "                    results.json) into a new folder, running nothing\n"
         "  --program PATH    the heapsweep to run (default: the one beside this command)\n"
         "  --out DIR         where the results go: a new or empty folder (default a new\n"
         "                    ./heapsweep-compare-DATE-TIME, with -2, -3, ... if taken)\n"
         "  --timeout SECONDS  time limit of each run (default 600)\n"
         "  --warmup K        K rounds of runs first, kept in reports/ but left out of the\n"
         "                    figures (default 0)\n"
         "  --seed N          the order of the heaps within each round (default 1)\n"
         "  --baseline NAME   the heap every other one is judged against (default glibc when\n"
         "                    compared, else the first heap)\n"
         "  --no-explain      no explaining run (by default one traced run per heap, counted\n"
         "                    in no figure of time, gives each size's faults and system calls)\n"
         "  --up-to SIZE      each run measures the block sizes up to SIZE (4MiB, 256KiB or\n"
         "                    bytes; a power of two) and ends after it\n"
         "  --precision P     more rounds until each size's 95% interval lies within +-P% of\n"
         "                    its estimate, --runs being the least; a settled size costs no\n"
         "                    more runs\n"
         "  --max-time DURATION  the longest the rounds of --precision go on (90s, 5m, 1h or\n"
         "                    seconds; default 10m); the sizes not settled by then are named\n"
         "  -- PROGRAM ARGS...  compare the heaps on this command in place of heapsweep, run\n"
         "                    without a shell, standard input /dev/null; named after PROGRAM\n"
         "  --workload NAME -- PROGRAM ARGS...  the same under the name NAME; give it again\n"
         "                    for more commands: each one runs up to the next --workload\n"
         "  --workloads FILE  the commands of FILE, one a line: NAME PROGRAM ARGS..., split\n"
         "                    on blanks, no quoting; '#' starts a comment line\n"
         "  --fail-if-slower PERCENT  exit with 4 where a heap is slower than the baseline by\n"
         "                    more than PERCENT (above 0, below 1000) at a judged size or in\n"
         "                    a workload's wall time: its whole 95% interval beyond it, and\n"
         "                    its p below 5% shared among the heap's judged sizes; one line\n"
         "                    per finding on standard error. Also with --from\n"
         "  --help            this text\n"
         "\n"
         "Runs in rounds, each with one run of every heap in an order shuffled by the seed.\n"
         "Writes runs.csv, processes.csv, summary.csv, summary.md, results.json,\n"
         "throughput.svg/.png, relative.svg/.png, report.html, explain.csv and\n"
         "explain.svg/.png (unless --no-explain) and each run's report\n"
         "(reports/HEAP-RUN.txt, reports/HEAP-warmup-K.txt) into DIR, and the table with\n"
         "the machine above it and the verdict lines below it to standard output.\n"
         "With commands, each run's standard output and error go to\n"
         "outputs/WORKLOAD/HEAP-RUN.out and .err (the first 1 MiB and 64 KiB of each), and\n"
         "the table of wall time and peak memory per workload and heap to standard output.\n"
         "Exit status:\n"
         "  0    every run and every file succeeded\n"
         "  1    a run failed (it exited non-zero, was killed, timed out, or, capped by\n"
         "       --up-to, ended before SIZE), a heap was not proved in place, a report,\n"
         "       chart or write failed, or standard output could not take the table;\n"
         "       with a failed run the results are kept, marked INCOMPLETE\n"
         "  2    the command line, a heap, the program or the folder is wrong; nothing ran\n"
         "  3    --from rebuilt a comparison marked incomplete (failed runs or an\n"
         "       interruption); its files are marked so\n"
         "  4    --fail-if-slower found a heap slower than the baseline by more than its\n"
         "       margin, and nothing else went wrong: each of 1, 2, 3 and 128+N wins over\n"
         "       4. A heap the gate could judge at no size (or on a workload) is a failed\n"
         "       check: 1\n"
         "  128+N  signal N ended the comparison (130 SIGINT, 143 SIGTERM); the finished\n"
         "       runs' results are kept, marked INCOMPLETE\n";
}
