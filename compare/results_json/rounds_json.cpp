#include "compare/results_json/rounds_json.h"

#include <cmath>

namespace {

using nlohmann::json;

template <typename T>
json or_null(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

}  // namespace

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

json rounds_json(const RoundsTaken& rounds) {
  json limits = json::array();
  for (const HeapLimit& limit : rounds.limits) {
    limits.push_back({{"heap", limit.heap},
                      {"up_to", limit.up_to},
                      {"address_limit_bytes", or_null(limit.limit_bytes)}});
  }
  json sizes = json::array();
  for (const SizeProgress& size : rounds.sizes) {
    sizes.push_back({{"block_size", size.block_size},
                     {"state", words_of(size.state)},
                     {"half_width", std::isfinite(size.widest) ? json(size.widest) : json(nullptr)},
                     {"runs", size.runs}});
  }
  json stopped = nullptr;
  if (rounds.stop) {
    stopped = *rounds.stop == Stop::SETTLED ? "settled" : "time up";
  }
  return {{"up_to", or_null(rounds.up_to)},
          {"precision_percent", or_null(rounds.precision_percent)},
          {"max_time_seconds", or_null(rounds.max_seconds)},
          {"rounds", rounds.rounds},
          {"seconds", rounds.seconds},
          {"address_limits", limits},
          {"stopped", stopped},
          {"sizes", sizes}};
}
