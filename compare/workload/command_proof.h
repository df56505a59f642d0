// Proves that a command ran with the heap in place: in its own process and in every process it
// started. A small witness library, preloaded after the heap, writes one record per process it
// is loaded into (its pid, its program, the object that serves its malloc) into a private folder
// named in the run's environment; a process that dropped LD_PRELOAD, a static program or one
// with a malloc of its own leaves no record, or one that names another object.
#ifndef HEAPSWEEP_COMPARE_WORKLOAD_COMMAND_PROOF_H
#define HEAPSWEEP_COMPARE_WORKLOAD_COMMAND_PROOF_H

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "compare/heaps.h"
#include "compare/run/runner.h"
#include "compare/workload/workload.h"

struct CommandProof {
  std::string error;             // why no run of a command can be proven, or ""
  std::string witness;           // the witness library
  std::filesystem::path folder;  // private to this comparison, removed by end_command_proof
  std::map<std::string, std::string> objects;  // heap -> what its runs' malloc resolved to
  int runs = 0;                                // runs given a folder of records so far
  std::string run_folder_error;  // why the current run's folder could not be made, or ""
};

// Finds the witness of this build's ELF class beside this command (the build tree) or in
// ../lib/TRIPLET/heapsweep (installed), and makes the private folder.
CommandProof start_command_proof();
// The same with the witness at `witness`.
CommandProof start_command_proof(const std::string& witness);
void end_command_proof(CommandProof& proof);

// LD_PRELOAD's entries for a run of a command under `heap`: its library, then the witness.
std::vector<std::string> command_preload(const CommandProof& proof, const Heap& heap);

// The heap's settings and the folder of the run's records, made empty for it.
std::vector<std::string> command_settings(CommandProof& proof, const Heap& heap);

// What one process of a command was, as far as the heap goes.
struct ProcessSeen {
  int pid = 0;
  std::string program;  // the file it ran, as the kernel names it
  bool heap_in_place = false;
  // "" where it did; else "dropped LD_PRELOAD", "dropped the witness from LD_PRELOAD" (set it to
  // a list without the witness), "a static program", "has a malloc of its own",
  // "has its malloc from another object", "a program of another ELF class", "loaded no
  // preloaded library", or "was ended with the command before it had loaded" (in `note`, not
  // in `escaped`: nothing shows either way).
  std::string why_not;
};

// The first run of `workload` under `heap`, traced: every process the command started, and
// whether the heap served each. `escaped` names those it did not serve, one line each.
struct InPlace {
  std::string error;  // the traced run could not be made, or failed; ""
  std::vector<ProcessSeen> processes;
  std::vector<std::string> escaped;  // "child /usr/bin/foo (pid 1234) dropped LD_PRELOAD"
  // What the proof could not see, or "": where ptrace is not allowed, the run is made untraced
  // and only the processes that loaded the witness are known.
  std::string note;
};
// `request` is the one a measured run of the workload under `heap` gets; the traced run is
// given the witness and a fresh folder of records whatever its preload and settings say.
InPlace prove_in_place(CommandProof& proof, const Heap& heap, const Workload& workload,
                       const RunRequest& request);

// After each measured run of a command: the records its processes left, read and removed. The
// command's own process is the child of the comparison, or of the launcher the run went through.
// "" when the program itself left one that names the heap and every other record does too;
// otherwise what is wrong, naming the process.
std::string check_command_run(CommandProof& proof, const Heap& heap, const RunOutcome& outcome);

#endif
