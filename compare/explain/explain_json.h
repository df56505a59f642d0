// The explanation in results.json, written and read back for --from. A document of an earlier
// format, which had none, reads as one without an explanation.
#ifndef HEAPSWEEP_COMPARE_EXPLAIN_EXPLAIN_JSON_H
#define HEAPSWEEP_COMPARE_EXPLAIN_EXPLAIN_JSON_H

#include <nlohmann/json.hpp>
#include <string>

#include "compare/explain/explanation.h"

// The "explanation" field: null when no explaining run was tried.
nlohmann::json explanation_json(const Explanation& explanation);

// Whether `version` is a results.json format this command reads: the current one, or the
// one before, which has no explanation.
bool readable_format_version(const nlohmann::json& version);

// Reads the "explanation" field of `document`, if it has one, into `explanation`. Returns "" or
// what is wrong with it; throws nlohmann::json::exception on a field of the wrong type, as the
// rest of the reading does.
std::string read_explanation(const nlohmann::json& document, Explanation& explanation);

#endif
