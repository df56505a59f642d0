/*
 * Accepts the launcher's output only as one complete line, and gives nothing at the first
 * mismatch. The newline is checked first, then the line is split into words, and the second word
 * with the word count picks the short form (command not started) or the long one (command ran).
 * Numeric words go through count, which narrows what number accepts, so one malformed figure
 * rejects the whole record.
 */
#include "compare/run/launcher/launcher_record.h"

#include <charconv>
#include <limits>
#include <sstream>
#include <vector>

#include "compare/run/launcher/launcher_format.h"

namespace {

// For an unsigned type from_chars takes no sign and no leading space, and it stops at the first
// non-digit: "12x" parses 12 but fails `at != end`.
std::optional<std::uint64_t> number(const std::string& field) {
  std::uint64_t value = 0;
  const char* end = field.data() + field.size();
  const auto [at, error] = std::from_chars(field.data(), end, value);
  if (field.empty() || error != std::errc() || at != end) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::int64_t> count(const std::string& field) {
  const std::optional<std::uint64_t> value = number(field);
  // Without this bound, a value of 2^63 or more would turn negative in the cast.
  if (!value || *value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(*value);
}

constexpr std::size_t RAN_FIELDS = 12;
constexpr std::size_t NOT_STARTED_FIELDS = 4;

}  // namespace

std::optional<LauncherRecord> parse_launcher_record(const std::string& bytes) {
  if (bytes.empty() || bytes.back() != '\n' || bytes.find('\n') != bytes.size() - 1) {
    return std::nullopt;
  }
  std::vector<std::string> fields;
  std::istringstream words(bytes);
  for (std::string word; words >> word;) {
    fields.push_back(word);
  }
  if (fields.size() < NOT_STARTED_FIELDS || fields.front() != HEAPSWEEP_LAUNCHER_MAGIC ||
      fields.back() != HEAPSWEEP_LAUNCHER_END) {
    return std::nullopt;
  }
  LauncherRecord record;
  if (fields[1] == HEAPSWEEP_LAUNCHER_NOT_STARTED && fields.size() == NOT_STARTED_FIELDS) {
    const std::optional<std::int64_t> error_number = count(fields[2]);
    if (!error_number || *error_number == 0 || *error_number > 4095) {
      return std::nullopt;
    }
    record.error_number = static_cast<int>(*error_number);
    return record;
  }
  if (fields[1] != HEAPSWEEP_LAUNCHER_RAN || fields.size() != RAN_FIELDS) {
    return std::nullopt;
  }
  std::vector<std::int64_t> values;
  // Leaves out the two leading words and the end word: i runs from 2 to 10, giving values[0] to
  // values[8].
  for (std::size_t i = 2; i + 1 < fields.size(); ++i) {
    const std::optional<std::int64_t> value = count(fields[i]);
    if (!value) {
      return std::nullopt;
    }
    values.push_back(*value);
  }
  if (values[8] > 0xffff) {
    return std::nullopt;
  }
  record.started = true;
  // The order follows ResourceUsage's members; the times arrive in microseconds, so 1500000
  // becomes 1.5 seconds.
  record.usage = {static_cast<double>(values[0]) / 1e6,
                  static_cast<double>(values[1]) / 1e6,
                  values[2],
                  values[3],
                  values[4],
                  values[5],
                  values[6]};
  record.wall_nanoseconds = static_cast<std::uint64_t>(values[7]);
  record.status = static_cast<int>(values[8]);
  return record;
}
