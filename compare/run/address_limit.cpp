#include "compare/run/address_limit.h"

#include <algorithm>

namespace {

constexpr std::uint64_t SMALLEST_LIMIT = std::uint64_t{4} << 20;
// A full run's largest block is 2 GiB; a limit of 4 GiB or more cannot stop it any earlier.
constexpr std::uint64_t LARGEST_LIMIT = std::uint64_t{4} << 30;

}  // namespace

std::vector<std::string> limited_command(const LimitTools& tools,
                                         const std::vector<std::string>& argv,
                                         std::uint64_t limit_bytes, const std::string& preload) {
  std::vector<std::string> command = {tools.prlimit, "--as=" + std::to_string(limit_bytes), "--"};
  if (!preload.empty()) {
    command.insert(command.end(), {tools.env, "LD_PRELOAD=" + preload});
  }
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

ParsedReport cut_at(const ParsedReport& report, std::uint64_t up_to) {
  ParsedReport cut = report;
  cut.lines.erase(std::remove_if(cut.lines.begin(), cut.lines.end(),
                                 [&](const ReportLine& line) { return line.block_size > up_to; }),
                  cut.lines.end());
  if (cut.refused_block_size && *cut.refused_block_size > up_to) {
    cut.refused_block_size.reset();
    cut.refusal.reset();
  }
  return cut;
}

bool reached(const ParsedReport& report, std::uint64_t block_size) {
  return std::any_of(report.lines.begin(), report.lines.end(),
                     [&](const ReportLine& line) { return line.block_size == block_size; });
}

Trial trial_of(const ParsedReport& report, std::uint64_t up_to) {
  if (!reached(report, up_to)) {
    return Trial::SHORT;
  }
  return report.refused_block_size ? Trial::CAPPED : Trial::RAN_FULL;
}

std::optional<std::uint64_t> find_address_limit(
    std::uint64_t up_to, const std::function<Trial(std::uint64_t limit)>& try_limit) {
  for (std::uint64_t limit = std::max(SMALLEST_LIMIT, 2 * up_to); limit < LARGEST_LIMIT;
       limit *= 2) {
    switch (try_limit(limit)) {
      case Trial::CAPPED:
        return limit;
      case Trial::RAN_FULL:
        return std::nullopt;
      case Trial::SHORT:
        break;
    }
  }
  return std::nullopt;
}
