// The machine context as results.json holds it, and as the few lines that head the table on
// standard output and summary.md.
#ifndef HEAPSWEEP_COMPARE_CONTEXT_CONTEXT_FORMAT_H
#define HEAPSWEEP_COMPARE_CONTEXT_CONTEXT_FORMAT_H

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <utility>
#include <vector>

#include "compare/context/machine_context.h"

// Every field, unknown ones as null. Strings are passed on as the system gave them: dump the
// document with error_handler_t::replace, since a command line need not be UTF-8.
void to_json(nlohmann::json& json, const MachineContext& context);

// The context back from what to_json wrote. Throws nlohmann::json::exception when a field is
// missing or of the wrong type.
void from_json(const nlohmann::json& json, MachineContext& context);

// Lines ending in "\n", "Date:      2026-12-20T05:16:47Z, seed 42", with control characters
// shown as \xHH so that nothing reaches a terminal raw.
std::string context_text(const MachineContext& context);

// The same lines as label and value, for a page that escapes them itself.
std::vector<std::pair<std::string, std::string>> context_rows(const MachineContext& context);

// The same lines as a Markdown list, the system's own words in code spans.
std::string context_markdown(const MachineContext& context);

#endif
