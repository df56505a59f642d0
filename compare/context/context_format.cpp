/*
 * Writes a MachineContext as JSON and reads it back, and renders it for people as aligned text, as
 * label and value rows, and as a Markdown list. The three readable forms share one path:
 * context_lines builds labelled lines out of pieces, printable replaces control characters, and
 * the Markdown form then escapes or quotes what is left. The JSON pair bypasses those lines; its
 * two halves must agree on key names, with null for a value that is not known. from_json appends
 * to the lists it fills, so it needs a context whose lists are still empty.
 */
#include "compare/context/context_format.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

namespace {

template <typename T>
nlohmann::json or_null(const std::optional<T>& value) {
  // An empty optional becomes an explicit null, so the key is still written; optional_field relies
  // on that, since it throws on a missing key. Both branches are spelled as json because the
  // conditional needs one common type.
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// A piece of a context line: words of our own, or the system's, which Markdown quotes.
struct Piece {
  std::string text;
  // Read by the Markdown form only; the text and row forms print a quoted piece like any other.
  bool quoted = false;
};
struct Line {
  std::string label;
  std::vector<Piece> pieces;
};

// Unquoted does not mean printed raw: the text still goes through printable, and through
// markdown_escaped in Markdown, so values such as the CPU model can be passed here.
Piece ours(std::string text) {
  return {std::move(text), false};
}
// The fallback is unquoted, so in Markdown a missing value reads as plain unknown, while a real
// value spelled "unknown" stands in a code span.
Piece theirs(const std::optional<std::string>& text) {
  return text ? Piece{*text, true} : ours("unknown");
}

// Control characters as \xHH, so that a name cannot move the cursor or end a line.
std::string printable(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    // Where char is signed, a byte from 0x80 up would compare as negative and be taken for a
    // control character. The cast lets the bytes of UTF-8 names through unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      shown += escape;
    } else {
      shown += c;
    }
  }
  return shown;
}

// An argument as a POSIX shell reads it back: bare when it is plain, else in single quotes.
std::string shell_quoted(const std::string& argument) {
  // An empty argument does not count as plain: it comes out as '' and so stays visible as an
  // argument of its own.
  const bool plain = !argument.empty() && argument.find_first_not_of(
                                              "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                              "0123456789_./=:,+-@%") == std::string::npos;
  if (plain) {
    return argument;
  }
  std::string quoted = "'";
  for (const char c : argument) {
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

std::string command_text(const std::vector<std::string>& command_line) {
  std::string text;
  for (const std::string& argument : command_line) {
    // Works as a test for the first argument because shell_quoted never returns an empty string,
    // not even for an empty argument.
    text += text.empty() ? "" : " ";
    text += shell_quoted(argument);
  }
  return text;
}

std::string memory_text(const std::optional<std::uint64_t>& bytes) {
  if (!bytes) {
    return "unknown memory";
  }
  char text[48];
  // Binary units: 17179869184 bytes give "16.0 GiB memory". Even the largest 64-bit count needs
  // only 24 characters, well inside the buffer.
  std::snprintf(text, sizeof text, "%.1f GiB memory",
                static_cast<double>(*bytes) / (1024.0 * 1024.0 * 1024.0));
  return text;
}

// Stays empty when the kernel is not known, so that theirs prints its unquoted "unknown" in place
// of a half-built text.
std::optional<std::string> kernel_text(const std::optional<KernelIdentity>& kernel) {
  if (!kernel) {
    return std::nullopt;
  }
  return kernel->sysname + " " + kernel->release + " " + kernel->version + " " + kernel->machine;
}

Line heap_line(const HeapContext& heap) {
  // Saved reports decide the whole line: the library, package and settings of such a heap are not
  // shown.
  if (!heap.saved_reports.empty()) {
    Line line{"Source " + heap.name, {ours("reports saved elsewhere, machine and cost unknown:")}};
    for (const std::string& file : heap.saved_reports) {
      // Each file is a piece of its own with the space outside it, so Markdown gives every path
      // its own code span.
      line.pieces.insert(line.pieces.end(), {ours(" "), theirs(file)});
    }
    return line;
  }
  Line line{"Heap " + heap.name,
            {ours(heap.preloaded ? "preloaded " : "the C library's own, "), theirs(heap.library)}};
  // Only the package name is tested; a package without a version prints "unknown" in the version's
  // place.
  if (heap.package) {
    line.pieces.insert(line.pieces.end(), {ours(" (package "), theirs(heap.package), ours(" "),
                                           theirs(heap.package_version), ours(")")});
  } else {
    line.pieces.push_back(ours(" (from no known package)"));
  }
  // Settings are shown only for a variant, though the JSON carries them for every heap.
  if (!heap.variant_of.empty()) {
    line.pieces.push_back(ours(", a variant of " + heap.variant_of));
    for (const std::string& setting : heap.settings) {
      line.pieces.insert(line.pieces.end(), {ours(" with "), theirs(setting)});
    }
  }
  // Left out when absent, unlike the library, which would print "unknown".
  if (heap.malloc_from) {
    line.pieces.insert(line.pieces.end(), {ours("; malloc from "), theirs(heap.malloc_from)});
  }
  return line;
}

Line program_line(std::string label, const ProgramContext& program) {
  // An empty path means that no program ran, so the line ends here and does not list a size and a
  // hash as unknown.
  if (program.path.empty()) {
    return {std::move(label), {ours("none run here")}};
  }
  return {
      std::move(label),
      {theirs(program.path),
       ours(" (" +
            (program.size_bytes ? std::to_string(*program.size_bytes) : std::string("unknown")) +
            " bytes, SHA-256 "),
       theirs(program.sha256), ours(")")}};
}

// The order here is the order in all three readable forms. The first five lines are present even
// when their values are not known.
std::vector<Line> context_lines(const MachineContext& context) {
  std::vector<Line> lines = {
      {"Date", {theirs(context.compared_at), ours(", seed " + std::to_string(context.seed))}},
      {"Command", {theirs(command_text(context.command_line))}},
      {"Machine",
       {theirs(context.hostname), ours(": "), ours(context.cpu_model.value_or("unknown CPU")),
        ours(", " + (context.logical_cores ? std::to_string(*context.logical_cores) : "unknown") +
             " logical cores, " + memory_text(context.memory_bytes))}},
      {"Kernel",
       {theirs(kernel_text(context.kernel)), ours(", glibc "), theirs(context.c_library_version)}},
      {"Huge pages",
       {ours("transparent "), theirs(context.transparent_hugepage_enabled), ours(", defrag "),
        theirs(context.transparent_hugepage_defrag)}}};
  // Commands run no heapsweep: each workload's program stands in its line. A folder written
  // before the programs were recorded keeps the line it had.
  for (const WorkloadProgram& workload : context.workload_programs) {
    lines.push_back(program_line("Program " + workload.name, workload.program));
  }
  if (context.workload_programs.empty()) {
    lines.push_back(program_line("heapsweep", context.program));
  }
  for (const HeapContext& heap : context.heaps) {
    lines.push_back(heap_line(heap));
  }
  return lines;
}

// Markdown's inline code: a run of backticks longer than any inside, padded where the text
// itself starts or ends with a backtick or a space.
std::string code_span(const std::string& text) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (const char c : text) {
    // Any other character resets the run, so only adjacent backticks add up: a``b has a longest
    // run of 2 and gets a fence of 3.
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  const std::string fence(longest + 1, '`');
  const bool padded = !text.empty() && (text.front() == '`' || text.back() == '`' ||
                                        text.front() == ' ' || text.back() == ' ');
  // Without the space a backtick at either end would join the fence. The text `x` becomes `` `x`
  // ``, and Markdown drops one space from each end when it renders.
  const std::string pad = padded ? " " : "";
  return fence + pad + text + pad + fence;
}

std::string markdown_escaped(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    // The backslash is in the set too, so the \x1b that printable writes becomes \\x1b and renders
    // as \x1b again.
    if (std::string_view("\\`*_[]<>#|~").find(c) != std::string_view::npos) {
      escaped += '\\';
    }
    escaped += c;
  }
  return escaped;
}

}  // namespace

namespace {

// Shared by the main program and the workloads' programs, and read back by program_from_json. An
// empty path is kept as an empty string, which program_line takes to mean that nothing ran.
nlohmann::json program_json(const ProgramContext& program) {
  return {{"path", program.path},
          {"size_bytes", or_null(program.size_bytes)},
          {"sha256", or_null(program.sha256)}};
}

}  // namespace

// The JSON library finds this function and from_json by name and argument type, so their
// signatures must stay as they are. Renaming a key breaks reading the folders already written.
void to_json(nlohmann::json& json, const MachineContext& context) {
  nlohmann::json workload_programs = nlohmann::json::array();
  for (const WorkloadProgram& workload : context.workload_programs) {
    nlohmann::json entry = program_json(workload.program);
    entry["name"] = workload.name;
    workload_programs.push_back(std::move(entry));
  }
  // Either null or an object with all four strings; from_json reads the four without allowing for
  // a missing one.
  nlohmann::json kernel = nullptr;
  if (context.kernel) {
    kernel = {{"sysname", context.kernel->sysname},
              {"release", context.kernel->release},
              {"version", context.kernel->version},
              {"machine", context.kernel->machine}};
  }
  nlohmann::json heaps = nlohmann::json::array();
  for (const HeapContext& heap : context.heaps) {
    // An empty variant_of is written as null, and from_json turns that null back into an empty
    // string.
    heaps.push_back({{"name", heap.name},
                     {"preloaded", heap.preloaded},
                     {"library", or_null(heap.library)},
                     {"package", or_null(heap.package)},
                     {"package_version", or_null(heap.package_version)},
                     {"variant_of", heap.variant_of.empty() ? nlohmann::json(nullptr)
                                                            : nlohmann::json(heap.variant_of)},
                     {"settings", heap.settings},
                     {"saved_reports", heap.saved_reports},
                     {"malloc_from", or_null(heap.malloc_from)}});
  }
  json = {{"compared_at", or_null(context.compared_at)},
          {"hostname", or_null(context.hostname)},
          {"cpu_model", or_null(context.cpu_model)},
          {"logical_cores", or_null(context.logical_cores)},
          {"memory_bytes", or_null(context.memory_bytes)},
          {"kernel", kernel},
          {"c_library_version", or_null(context.c_library_version)},
          {"transparent_hugepage",
           {{"enabled", or_null(context.transparent_hugepage_enabled)},
            {"defrag", or_null(context.transparent_hugepage_defrag)}}},
          {"heaps", heaps},
          {"program", program_json(context.program)},
          {"workload_programs", workload_programs},
          {"seed", context.seed},
          {"command_line", context.command_line}};
}

namespace {

template <typename T>
std::optional<T> optional_field(const nlohmann::json& json, const char* key) {
  // at throws when the key is missing, so only an explicit null counts as not known. Keys that
  // older folders lack need a contains check before the call.
  const nlohmann::json& value = json.at(key);
  return value.is_null() ? std::nullopt : std::optional<T>(value.get<T>());
}

ProgramContext program_from_json(const nlohmann::json& program) {
  return {program.at("path").get<std::string>(),
          optional_field<std::uint64_t>(program, "size_bytes"),
          optional_field<std::string>(program, "sha256")};
}

}  // namespace

void from_json(const nlohmann::json& json, MachineContext& context) {
  context.compared_at = optional_field<std::string>(json, "compared_at");
  context.hostname = optional_field<std::string>(json, "hostname");
  context.cpu_model = optional_field<std::string>(json, "cpu_model");
  context.logical_cores = optional_field<int>(json, "logical_cores");
  context.memory_bytes = optional_field<std::uint64_t>(json, "memory_bytes");
  // A null leaves context.kernel as it was and does not clear it, one more reason to pass a fresh
  // context.
  if (const nlohmann::json& kernel = json.at("kernel"); !kernel.is_null()) {
    context.kernel = KernelIdentity{
        kernel.at("sysname").get<std::string>(), kernel.at("release").get<std::string>(),
        kernel.at("version").get<std::string>(), kernel.at("machine").get<std::string>()};
  }
  context.c_library_version = optional_field<std::string>(json, "c_library_version");
  const nlohmann::json& huge_pages = json.at("transparent_hugepage");
  context.transparent_hugepage_enabled = optional_field<std::string>(huge_pages, "enabled");
  context.transparent_hugepage_defrag = optional_field<std::string>(huge_pages, "defrag");
  for (const nlohmann::json& heap : json.at("heaps")) {
    HeapContext h;
    h.name = heap.at("name").get<std::string>();
    h.preloaded = heap.at("preloaded").get<bool>();
    h.library = optional_field<std::string>(heap, "library");
    h.package = optional_field<std::string>(heap, "package");
    h.package_version = optional_field<std::string>(heap, "package_version");
    h.variant_of = optional_field<std::string>(heap, "variant_of").value_or("");
    h.settings = heap.at("settings").get<std::vector<std::string>>();
    h.saved_reports = heap.at("saved_reports").get<std::vector<std::string>>();
    if (heap.contains("malloc_from")) {  // folders written before the probe have none
      h.malloc_from = optional_field<std::string>(heap, "malloc_from");
    }
    context.heaps.push_back(std::move(h));
  }
  context.program = program_from_json(json.at("program"));
  // Folders written before the commands' programs were recorded have no such key.
  if (json.contains("workload_programs")) {
    // As a list, never an object's values, and each entry whole.
    for (const nlohmann::json& entry :
         json.at("workload_programs").get<std::vector<nlohmann::json>>()) {
      context.workload_programs.push_back(
          {entry.at("name").get<std::string>(), program_from_json(entry)});
    }
  }
  context.seed = json.at("seed").get<std::uint64_t>();
  context.command_line = json.at("command_line").get<std::vector<std::string>>();
}

std::string context_text(const MachineContext& context) {
  const std::vector<Line> lines = context_lines(context);
  std::size_t width = 0;
  for (const Line& line : lines) {
    // Measured after escaping, since one control character grows to four. The loop below must
    // shorten labels in no other way, or the columns drift.
    width = std::max(width, printable(line.label).size());
  }
  std::string text;
  for (const Line& line : lines) {
    // A label can hold a workload's name, which is the user's.
    const std::string label = printable(line.label);
    // Two spaces follow the longest label's colon. With a width of 10, "Huge pages:" gets 2 spaces
    // and "Date:" gets 8. No label is longer than width, so the unsigned subtraction cannot wrap.
    text += label + ":" + std::string(width + 2 - label.size(), ' ');
    for (const Piece& piece : line.pieces) {
      text += printable(piece.text);
    }
    text += "\n";
  }
  return text;
}

// The pieces of a line are joined into one value and their quoted flags are dropped. Only control
// characters are replaced; markup characters such as < pass through unchanged.
std::vector<std::pair<std::string, std::string>> context_rows(const MachineContext& context) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (const Line& line : context_lines(context)) {
    // Control characters as \xHH here too: the page's rows are copied into terminals.
    std::string value;
    for (const Piece& piece : line.pieces) {
      value += printable(piece.text);
    }
    rows.emplace_back(printable(line.label), value);
  }
  return rows;
}

std::string context_markdown(const MachineContext& context) {
  std::string text;
  for (const Line& line : context_lines(context)) {
    text += "- **" + markdown_escaped(printable(line.label)) + ":** ";
    for (const Piece& piece : line.pieces) {
      // Comes before any Markdown step: a line break in a name would otherwise end the list item.
      const std::string shown = printable(piece.text);
      // An empty text would make code_span return two bare backticks, which is no code span, so it
      // takes the other branch and adds nothing.
      text += piece.quoted && !shown.empty() ? code_span(shown) : markdown_escaped(shown);
    }
    text += "\n";
  }
  return text;
}
