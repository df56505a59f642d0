#include "compare/results_json/bounded_json.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "compare/read/excerpt.h"

namespace {

using nlohmann::json;

// The keys whose numbers the program holds as 32-bit, signed 64-bit and unsigned 64-bit
// integers: a fraction there would be cut, an integer out of range wrapped.
const std::set<std::string> INT32_KEYS = {
    "format_version", "run",        "runs",         "warmup", "timeout_seconds",  "logical_cores",
    "completed_runs", "timed_runs", "refused_runs", "rounds", "max_time_seconds", "failed_runs"};
// Every key whose number some reader gets as an integer is here, the explanation's too: one
// left out would take 1.5 as 1 and 1e20 as whatever the conversion makes of it.
const std::set<std::string> INT64_KEYS = {"peak_rss_kib",         "minor_faults", "major_faults",
                                          "voluntary_switches",   "calls",        "user_us",
                                          "involuntary_switches", "system_us"};
const std::set<std::string> UINT64_KEYS = {
    "seed",     "memory_bytes",       "size_bytes", "block_size", "ticks",
    "mb_per_s", "refused_block_size", "bytes",      "up_to",      "address_limit_bytes"};

// The parts the writer derives from the runs, which a rebuild makes again and never reads: their
// medians are fractions under any key.
// Their numbers may be of either sign (Welch's t is negative for half of all verdicts).
const std::set<std::string> DERIVED_PARTS = {"summary", "resources", "verdicts", "workload_summary",
                                             "workload_verdicts"};

// The explaining run's costs of each cycle are differences of two readings, the tracer's stops
// taken off its switches, which the writer holds signed: a negative integer is one it writes.
const char* const SIGNED_PART = "explanation";

class ShapeCheck : public nlohmann::json_sax<json> {
 public:
  std::string problem;

  bool null() override { return value(); }
  bool boolean(bool /*unused*/) override { return value(); }
  bool number_integer(number_integer_t number) override {
    if (in_derived_part() || (in_part(SIGNED_PART) && INT64_KEYS.contains(key_in_effect()))) {
      return value();
    }
    return refuse("\"" + key_in_effect() + "\": the negative number " + std::to_string(number));
  }
  bool number_unsigned(number_unsigned_t number) override {
    const std::string& key = key_in_effect();
    if (INT32_KEYS.contains(key) || INT64_KEYS.contains(key)) {
      const std::uint64_t most =
          INT32_KEYS.contains(key)
              ? static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
              : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
      if (number > most) {
        return refuse("\"" + key + "\": " + std::to_string(number) + " is out of range (at most " +
                      std::to_string(most) + ")");
      }
    }
    return value();
  }
  bool number_float(number_float_t number, const string_t& text) override {
    const std::string& key = key_in_effect();
    const bool whole =
        INT32_KEYS.contains(key) || INT64_KEYS.contains(key) || UINT64_KEYS.contains(key);
    if (whole && !in_derived_part()) {
      return refuse("\"" + key + "\": " + quoted_excerpt(text) + " where a whole number belongs");
    }
    if (number < 0 && !in_derived_part()) {
      return refuse("\"" + key + "\": the negative number " + quoted_excerpt(text));
    }
    return value();
  }
  bool string(string_t& text) override {
    if (text.size() > LONGEST_STRING) {
      return refuse("a string of " + std::to_string(text.size()) +
                    " bytes, longer than any this command writes: " + quoted_excerpt(text));
    }
    return value();
  }
  bool binary(binary_t& /*unused*/) override { return refuse("binary data"); }
  bool start_object(std::size_t /*unused*/) override { return open(true); }
  bool key(string_t& name) override {
    if (name.size() > LONGEST_STRING) {
      return refuse("a key of " + std::to_string(name.size()) + " bytes: " + quoted_excerpt(name));
    }
    std::vector<std::string>& seen = levels_.back().keys;
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
      return refuse("the key " + quoted_excerpt(name) + " twice in one object");
    }
    if (seen.size() == MOST_KEYS) {
      return refuse("an object of more than " + std::to_string(MOST_KEYS) + " keys");
    }
    seen.push_back(name);
    levels_.back().key = name;
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t /*unused*/) override { return open(false); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t position, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& /*unused*/) override {
    // The token is not shown: it could be a string of any length.
    return refuse("not JSON: a syntax error at byte " + std::to_string(position));
  }

 private:
  struct Level {
    bool object = false;
    std::string key;  // the key of the value being read; an array's elements take the array's
    std::vector<std::string> keys;
  };

  bool refuse(std::string why) {
    if (problem.empty()) {
      problem = std::move(why);
    }
    return false;
  }
  bool value() {
    if (++values_ > MOST_VALUES) {
      return refuse("more than " + std::to_string(MOST_VALUES) +
                    " values, more than any results.json within 64 MiB holds");
    }
    return true;
  }
  bool open(bool object) {
    if (!value()) {
      return false;
    }
    if (levels_.size() == DEEPEST_NESTING) {
      return refuse("nested deeper than " + std::to_string(DEEPEST_NESTING) +
                    " levels, where this command writes 5");
    }
    levels_.push_back({object, object ? std::string() : key_in_effect(), {}});
    return true;
  }
  bool close() {
    levels_.pop_back();
    return true;
  }
  [[nodiscard]] bool in_derived_part() const {
    return levels_.size() > 1 && DERIVED_PARTS.contains(levels_.front().key);
  }
  [[nodiscard]] bool in_part(const std::string& part) const {
    return levels_.size() > 1 && levels_.front().key == part;
  }
  [[nodiscard]] const std::string& key_in_effect() const {
    static const std::string none;
    return levels_.empty() ? none : levels_.back().key;
  }

  std::vector<Level> levels_;
  std::size_t values_ = 0;
};

}  // namespace

std::string parse_bounded_json(const std::string& text, json& document) {
  ShapeCheck check;
  if (!json::sax_parse(text, &check) || !check.problem.empty()) {
    return check.problem.empty() ? "not JSON" : check.problem;
  }
  document = json::parse(text, nullptr, false);
  return document.is_discarded() ? "not JSON" : "";
}
