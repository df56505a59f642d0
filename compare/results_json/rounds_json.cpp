/*
 * Turns the record of how a comparison's rounds went into a JSON object and reads such an object
 * back. Both directions share the words_of tables: writing stores their words, and reading tries
 * each accepted enumerator until its word matches. Absent values travel as null under keys that
 * are still written, since the reader fetches each key with at(), which throws when one is
 * missing. Problems in the values themselves come back as text, with the record possibly half
 * filled.
 */
#include "compare/results_json/rounds_json.h"

#include <cmath>
#include <limits>

#include "compare/read/excerpt.h"

namespace {

using nlohmann::json;

// The value itself, or null when there is none, so that the key stays in the object.
template <typename T>
json or_null(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

template <typename T>
std::optional<T> optional_of(const json& value) {
  return value.is_null() ? std::nullopt : std::optional<T>(value.get<T>());
}

}  // namespace

// These words are part of the file format: read_rounds compares against them, so changing one
// makes files already written unreadable.
const char* words_of(SizeState state) {
  switch (state) {
    case SizeState::SETTLED:
      return "settled";
    case SizeState::OPEN:
      return "open";
    case SizeState::OUT_OF_REACH:
      return "out of reach";
    case SizeState::REFUSED:
      return "refused";
  }
  return "?";
}

// Why the rounds ended, as results.json says it. Folders written before "out of reach" say
// "settled" for it.
const char* words_of(Stop stop) {
  switch (stop) {
    case Stop::SETTLED:
      return "settled";
    case Stop::OUT_OF_REACH:
      return "out of reach";
    case Stop::TIME_UP:
      return "time up";
    // A stop of NOT_YET has no word of its own: it falls through to "?", which read_rounds
    // refuses.
    case Stop::NOT_YET:
      break;
  }
  return "?";
}

json rounds_json(const RoundsTaken& rounds) {
  json sizes = json::array();
  for (const SizeProgress& size : rounds.sizes) {
    // JSON has no number for infinity, so a width that is not finite is written as null.
    sizes.push_back({{"block_size", size.block_size},
                     {"state", words_of(size.state)},
                     {"half_width", std::isfinite(size.widest) ? json(size.widest) : json(nullptr)},
                     {"runs", size.runs}});
  }
  json stopped = nullptr;
  if (rounds.stop) {
    stopped = words_of(*rounds.stop);
  }
  return {{"up_to", or_null(rounds.up_to)},
          {"precision_percent", or_null(rounds.precision_percent)},
          {"max_time_seconds", or_null(rounds.max_seconds)},
          {"rounds", rounds.rounds},
          {"seconds", rounds.seconds},
          {"stopped", stopped},
          {"sizes", sizes}};
}

std::string read_rounds(const json& rounds, RoundsTaken& taken) {
  taken.up_to = optional_of<std::uint64_t>(rounds.at("up_to"));
  taken.precision_percent = optional_of<double>(rounds.at("precision_percent"));
  taken.max_seconds = optional_of<int>(rounds.at("max_time_seconds"));
  taken.rounds = rounds.at("rounds").get<int>();
  taken.seconds = rounds.at("seconds").get<double>();
  if (taken.rounds < 0 || taken.rounds > MOST_RUNS) {
    return "rounds: " + std::to_string(taken.rounds) + ", where a comparison runs at most " +
           std::to_string(MOST_RUNS);
  }
  // Folders of earlier releases hold "address_limits", the limits their capped runs ran
  // under; the runs' reports say where each stopped, which is all that is read back.
  if (const json& stopped = rounds.at("stopped"); !stopped.is_null()) {
    const std::string words = stopped.get<std::string>();
    // A match is recognised by `taken.stop` becoming set, so `taken` must come in without a stop.
    // It should also come in without sizes, as those below are appended.
    for (const Stop candidate : {Stop::SETTLED, Stop::OUT_OF_REACH, Stop::TIME_UP}) {
      if (words == words_of(candidate)) {
        taken.stop = candidate;
      }
    }
    if (!taken.stop) {
      return "rounds: stopped " + quoted_excerpt(words) +
             R"(, not "settled", "out of reach" or "time up")";
    }
  }
  for (const json& size : rounds.at("sizes")) {
    SizeProgress progress;
    progress.block_size = size.at("block_size").get<std::uint64_t>();
    const std::string state = size.at("state").get<std::string>();
    bool known = false;
    for (const SizeState candidate :
         {SizeState::SETTLED, SizeState::OPEN, SizeState::OUT_OF_REACH, SizeState::REFUSED}) {
      if (state == words_of(candidate)) {
        progress.state = candidate;
        known = true;
      }
    }
    if (!known) {
      return "rounds: a size in the state " + quoted_excerpt(state);
    }
    const json& half_width = size.at("half_width");
    // Null becomes infinity again, the reverse of what rounds_json does: a width of 2.5 returns as
    // 2.5, an infinite one as infinite.
    progress.widest =
        half_width.is_null() ? std::numeric_limits<double>::infinity() : half_width.get<double>();
    progress.runs = size.at("runs").get<int>();
    taken.sizes.push_back(progress);
  }
  return "";
}
