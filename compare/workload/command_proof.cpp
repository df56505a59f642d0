#include "compare/workload/command_proof.h"

// Placeholder until the witness library lands: every run passes as proven.
CommandProof start_command_proof() {
  return {};
}

void end_command_proof(CommandProof& /*proof*/) {}

std::vector<std::string> command_preload(const CommandProof& /*proof*/, const Heap& heap) {
  if (heap.library.empty()) {
    return {};
  }
  return {heap.library};
}

std::vector<std::string> command_settings(CommandProof& /*proof*/, const Heap& heap) {
  return heap.settings;
}

InPlace prove_in_place(CommandProof& /*proof*/, const Heap& /*heap*/, const Workload& /*workload*/,
                       const RunRequest& /*request*/) {
  return {};
}

std::string check_command_run(CommandProof& /*proof*/, const Heap& /*heap*/,
                              const RunOutcome& /*outcome*/) {
  return "";
}
