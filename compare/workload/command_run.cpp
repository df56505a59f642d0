#include "compare/workload/command_run.h"

#include <vector>

#include "compare/read/excerpt.h"

RunRequest command_request(CommandProof& proof, const Heap& heap, const Workload& workload,
                           int timeout_seconds) {
  RunRequest request;
  request.argv = workload.argv;
  request.preload = command_preload(proof, heap);
  request.settings = command_settings(proof, heap);
  request.timeout_seconds = timeout_seconds;
  request.output_limit = COMMAND_OUTPUT_KEPT;
  request.error_limit = COMMAND_ERRORS_KEPT;
  request.drop_output_past_limit = true;
  return request;
}

std::filesystem::path output_stem(const std::string& workload, const std::string& heap, int number,
                                  bool warmup) {
  return std::filesystem::path("outputs") / workload /
         (heap + (warmup ? "-warmup-" : "-") + std::to_string(number));
}

std::string kept_output(const std::string& bytes, bool dropped, std::size_t limit) {
  if (!dropped) {
    return bytes;
  }
  std::string kept = bytes;
  if (!kept.empty() && kept.back() != '\n') {
    kept += '\n';
  }
  kept += "[heapsweep-compare: cut here; only the first ";
  kept += std::to_string(limit);
  kept += " bytes are kept]\n";
  return kept;
}

std::string error_tail(const std::string& errors, std::size_t lines) {
  std::vector<std::string> all;
  std::size_t at = 0;
  while (at < errors.size()) {
    const std::size_t end = std::min(errors.find('\n', at), errors.size());
    all.push_back(errors.substr(at, end - at));
    at = end + 1;
  }
  while (!all.empty() && all.back().empty()) {
    all.pop_back();
  }
  std::string tail;
  for (std::size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i) {
    if (!tail.empty()) {
      tail += '\n';
    }
    tail += escaped(all[i]);
  }
  return tail;
}
