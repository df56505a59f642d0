// The "rounds" object of results.json: the size the runs stopped at, and under --precision where
// each size stood at the end.
#ifndef HEAPSWEEP_COMPARE_RESULTS_JSON_ROUNDS_JSON_H
#define HEAPSWEEP_COMPARE_RESULTS_JSON_ROUNDS_JSON_H

#include <nlohmann/json.hpp>
#include <string>

#include "compare/run/rounds_taken.h"

// "settled", "open", "out of reach", "refused".
const char* words_of(SizeState state);

// "settled", "out of reach", "time up".
const char* words_of(Stop stop);

nlohmann::json rounds_json(const RoundsTaken& rounds);

// Reads back what rounds_json wrote, for --from. Returns "" or what is wrong with it; throws
// nlohmann::json::exception on a field of the wrong type, as the rest of the reading does.
std::string read_rounds(const nlohmann::json& rounds, RoundsTaken& taken);

#endif
