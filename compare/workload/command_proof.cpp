#include "compare/workload/command_proof.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "compare/probe/probe_answer.h"
#include "compare/read/excerpt.h"
#include "compare/run/companion_file.h"
#include "compare/run/scratch_folder.h"
#include "compare/workload/process_trace.h"
#include "compare/workload/witness/witness_format.h"
#include "compare/workload/witness_records.h"

namespace {

constexpr int NATIVE_BITS = static_cast<int>(sizeof(void*) * 8);

std::string witness_name() {
  return "heapsweep-witness-" + std::to_string(NATIVE_BITS) + ".so";
}

// The witness in the build tree beside this command, else where it is installed:
// PREFIX/lib/TRIPLET/heapsweep beside PREFIX/bin.
std::string find_witness() {
  return companion_file(witness_name());
}

std::filesystem::path run_folder(const CommandProof& proof) {
  return proof.folder / ("run-" + std::to_string(proof.runs));
}

// Makes `folder` empty for a run's records; returns the setting that names it, and in `error`
// why it could not be made.
std::string fresh_folder(const CommandProof& proof, const std::filesystem::path& folder,
                         std::string& error) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  error.clear();
  if (proof.folder.empty()) {
    error = proof.error.empty() ? "no folder for the witness's records" : proof.error;
  } else if (mkdir(folder.c_str(), 0700) != 0) {
    error =
        "cannot make " + folder.string() + " for the witness's records: " + std::strerror(errno);
  }
  return std::string(HEAPSWEEP_WITNESS_DIR_VARIABLE) + "=" + folder.string();
}

// A run's records, read and then removed with their folder.
WitnessRecords take_records(const std::filesystem::path& folder, const std::string& error) {
  if (!error.empty()) {
    return {{}, {error}};
  }
  WitnessRecords records = read_witness_records(folder);
  std::error_code failed;
  std::filesystem::remove_all(folder, failed);
  if (failed) {
    records.problems.push_back("cannot remove " + folder.string() + ": " + failed.message());
  }
  return records;
}

// Whether `object`, as the loader named it, is the heap: its library, or the C library for the
// C library's own heap.
bool is_the_heap(const std::string& object, const Heap& heap) {
  if (heap.library.empty()) {
    return is_c_library(object);
  }
  std::error_code failed;
  return std::filesystem::equivalent(object, heap.library, failed) && !failed;
}

std::string heap_object_text(const Heap& heap) {
  return heap.library.empty() ? "the C library's libc.so.6" : heap.library;
}

// Why a process whose record names `object` was not served by the heap: ProcessSeen's short
// words, then the detail the line gives.
struct Escape {
  std::string why_not;
  std::string detail;
};

Escape escape_of_record(const WitnessRecord& record, const Heap& heap) {
  if (record.object == record.program) {
    return {"has a malloc of its own", ": " + record.object};
  }
  return {"has its malloc from another object",
          ": " + record.object + ", not " + heap_object_text(heap)};
}

std::string line_for(bool own_process, int pid, const std::string& program, const Escape& escape) {
  const std::string verb = escape.why_not.rfind("a ", 0) == 0 ? "is " : "";
  return (own_process ? "the command " : "child ") + program + " (pid " + std::to_string(pid) +
         ") " + verb + escape.why_not + escape.detail;
}

bool preloads_witness(const ExecSeen& exec, const std::string& witness) {
  return std::any_of(exec.preload.begin(), exec.preload.end(), [&](const std::string& list) {
    std::size_t at = 0;
    while (at <= list.size()) {
      std::size_t end = list.find_first_of(": ", at);
      end = end == std::string::npos ? list.size() : end;
      if (list.compare(at, end - at, witness) == 0) {
        return true;
      }
      at = end + 1;
    }
    return false;
  });
}

const char* const ENDED_EARLY = "was ended with the command before it had loaded";

// Why a program that exec'd left no record.
Escape escape_without_record(const ExecSeen& exec, const std::string& witness, bool ended_early) {
  if (exec.kind.elf && !exec.kind.has_interpreter) {
    return {"a static program", ", which no preloaded library reaches"};
  }
  if (!preloads_witness(exec, witness)) {
    if (exec.preload.empty()) {
      return {"dropped LD_PRELOAD", ""};
    }
    // Another list in its place: perhaps with the heap, but nothing shows what served it.
    return {"dropped the witness from LD_PRELOAD", " (LD_PRELOAD=" + exec.preload.back() + ")"};
  }
  if (exec.kind.elf && exec.kind.bits != NATIVE_BITS) {
    return {"a program of another ELF class",
            " (" + std::to_string(exec.kind.bits) + "-bit), into which the " +
                std::to_string(NATIVE_BITS) + "-bit heap and witness cannot be loaded"};
  }
  if (ended_early) {
    return {ENDED_EARLY, ""};
  }
  return {"loaded no preloaded library",
          " though LD_PRELOAD named the heap (a set-user-ID program?)"};
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += (text.empty() ? "" : "; ") + line;
  }
  return text;
}

// The records alone: every record must name the heap, and the command's own process (whose
// parent is `own_parent`: this comparison, or the launcher a measured run went through) must
// have left one. Fills `seen` with the processes they show.
std::vector<std::string> judge_records(const WitnessRecords& records, const Heap& heap,
                                       int own_parent, std::vector<ProcessSeen>* seen,
                                       std::string& own_object) {
  std::vector<std::string> escaped = records.problems;
  bool own_found = false;
  for (const WitnessRecord& record : records.records) {
    const bool own = record.parent == own_parent;
    const bool served = is_the_heap(record.object, heap);
    Escape escape;
    if (!served) {
      escape = escape_of_record(record, heap);
      escaped.push_back(line_for(own, record.pid, record.program, escape));
    } else if (own && !own_found) {
      own_object = record.object;
    }
    own_found = own_found || own;
    if (seen != nullptr) {
      seen->push_back({record.pid, record.program, served, escape.why_not});
    }
  }
  if (records.records.empty()) {
    escaped.emplace_back(
        "no process of the command loaded the heap: a static program, or one started without "
        "LD_PRELOAD?");
  } else if (!own_found) {
    escaped.emplace_back(
        "the command's own process left no record, though processes it started did: a static "
        "program, or one started without LD_PRELOAD?");
  }
  return escaped;
}

std::string traced_failure(const TracedCommand& run, int timeout_seconds) {
  if (!run.failure.empty()) {
    return std::string(run.started ? "the traced run could not be followed: "
                                   : "the traced run could not be started: ") +
           run.failure;
  }
  RunOutcome outcome;
  outcome.started = true;
  outcome.exit_status = run.exit_status;
  outcome.signal = run.signal;
  outcome.timed_out = run.timed_out;
  outcome.interrupted_by = run.interrupted_by;
  const std::string how = describe_failure(outcome, timeout_seconds);
  if (how.empty()) {
    return "";
  }
  std::string tail = run.standard_error.substr(
      run.standard_error.size() - std::min<std::size_t>(run.standard_error.size(), 400));
  while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) {
    tail.pop_back();
  }
  // The command's own bytes, escaped as every message quotes them: a terminal shows them as text.
  return "the traced run " + how + (tail.empty() ? "" : ": " + escaped(tail));
}

// The traced run's programs against the records they left: each exec is matched with the
// record of the same process and program.
void judge_trace(const TracedCommand& run, WitnessRecords records, const Heap& heap,
                 const std::string& witness, InPlace& result, std::string& own_object) {
  std::vector<bool> used(records.records.size(), false);
  result.escaped = records.problems;
  const int own_pid = run.execs.empty() ? 0 : run.execs.front().pid;
  for (const ExecSeen& exec : run.execs) {
    std::size_t match = 0;
    while (match < records.records.size() &&
           (used[match] || records.records[match].pid != exec.pid ||
            records.records[match].program != exec.program)) {
      ++match;
    }
    ProcessSeen seen{exec.pid, exec.program, false, ""};
    Escape escape;
    if (match < records.records.size()) {
      used[match] = true;
      seen.heap_in_place = is_the_heap(records.records[match].object, heap);
      if (!seen.heap_in_place) {
        escape = escape_of_record(records.records[match], heap);
      } else if (exec.pid == own_pid && own_object.empty()) {
        own_object = records.records[match].object;
      }
    } else {
      escape = escape_without_record(
          exec, witness,
          std::find(run.ended_with_the_command.begin(), run.ended_with_the_command.end(),
                    exec.pid) != run.ended_with_the_command.end());
    }
    seen.why_not = escape.why_not;
    if (escape.why_not == ENDED_EARLY) {
      // Not an escape that was seen: a measured run ends it as early, so little of its work
      // counts, but nothing shows the heap served it.
      result.note += (result.note.empty() ? "" : "; ") +
                     line_for(exec.pid == own_pid, exec.pid, exec.program, escape) +
                     ", so nothing shows whether the heap served it";
    } else if (!seen.heap_in_place) {
      result.escaped.push_back(line_for(exec.pid == own_pid, exec.pid, exec.program, escape));
    }
    result.processes.push_back(seen);
  }
  // A record no exec explains: a process the tracing missed, still judged.
  for (std::size_t i = 0; i < records.records.size(); ++i) {
    const WitnessRecord& record = records.records[i];
    if (!used[i] && !is_the_heap(record.object, heap)) {
      result.escaped.push_back(line_for(record.pid == own_pid, record.pid, record.program,
                                        escape_of_record(record, heap)));
    }
  }
}

}  // namespace

CommandProof start_command_proof() {
  const std::string witness = find_witness();
  if (witness.empty()) {
    CommandProof proof;
    proof.error = "no " + witness_name() +
                  " beside heapsweep-compare or in its ../lib/" HEAPSWEEP_LIBRARY_ARCHITECTURE
                  "/heapsweep, which every run of a command preloads to prove which heap served "
                  "it (build or install it)";
    return proof;
  }
  return start_command_proof(witness);
}

CommandProof start_command_proof(const std::string& witness) {
  CommandProof proof;
  proof.witness = witness;
  if (witness.empty() || witness.front() != '/' ||
      witness.find_first_of(" :\t\n$") != std::string::npos) {
    proof.error = "the witness " + witness +
                  " must be an absolute path without spaces, ':' or '$', which LD_PRELOAD "
                  "cannot carry";
    return proof;
  }
  const ScratchFolder folder = make_scratch_folder("heapsweep-compare-witness");
  if (folder.path.empty()) {
    proof.error = "cannot make a private folder for the witness's records " + folder.error;
    return proof;
  }
  proof.folder = folder.path;
  return proof;
}

void end_command_proof(CommandProof& proof) {
  if (!proof.folder.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(proof.folder, ignored);
    proof.folder.clear();
  }
}

std::vector<std::string> command_preload(const CommandProof& proof, const Heap& heap) {
  std::vector<std::string> preload;
  if (!heap.library.empty()) {
    preload.push_back(heap.library);
  }
  if (!proof.witness.empty()) {
    preload.push_back(proof.witness);
  }
  return preload;
}

std::vector<std::string> command_settings(CommandProof& proof, const Heap& heap) {
  std::vector<std::string> settings = heap.settings;
  ++proof.runs;
  settings.push_back(fresh_folder(proof, run_folder(proof), proof.run_folder_error));
  return settings;
}

InPlace prove_in_place(CommandProof& proof, const Heap& heap, const Workload& workload,
                       const RunRequest& request) {
  InPlace result;
  if (!proof.error.empty()) {
    result.error = proof.error;
    return result;
  }
  RunRequest traced = request;
  if (traced.argv.empty()) {
    traced.argv = workload.argv;
  }
  traced.preload = command_preload(proof, heap);
  // A folder of its own, so that the one the request names stays empty for the measured run
  // it may be given to next.
  const std::filesystem::path folder = proof.folder / "in-place";
  std::string folder_error;
  const std::string folder_prefix = std::string(HEAPSWEEP_WITNESS_DIR_VARIABLE) + "=";
  std::erase_if(traced.settings,
                [&](const std::string& s) { return s.rfind(folder_prefix, 0) == 0; });
  traced.settings.push_back(fresh_folder(proof, folder, folder_error));
  const TracedCommand run = trace_command(traced);
  std::string own_object;
  if (!run.refused.empty()) {
    // Tracing is not allowed here: the records of an untraced run are all there is to go on.
    traced.settings.back() = fresh_folder(proof, folder, folder_error);
    const RunOutcome outcome = run_program(traced);
    result.escaped = judge_records(take_records(folder, folder_error), heap, getpid(),
                                   &result.processes, own_object);
    result.note = "tracing is not allowed here (" + run.refused + "), so only the processes of " +
                  workload.name +
                  " that loaded the witness are known: a child that dropped LD_PRELOAD, or a "
                  "static one, would go unseen";
    const std::string how = describe_failure(outcome, request.timeout_seconds);
    result.error = how.empty() ? "" : "the run " + how;
  } else {
    result.error = traced_failure(run, request.timeout_seconds);
    judge_trace(run, take_records(folder, folder_error), heap, proof.witness, result, own_object);
  }
  if (result.escaped.empty() && !own_object.empty()) {
    proof.objects.emplace(heap.name, own_object);
  }
  return result;
}

std::string check_command_run(CommandProof& proof, const Heap& heap, const RunOutcome& outcome) {
  if (!proof.error.empty()) {
    return proof.error;
  }
  const WitnessRecords records = take_records(run_folder(proof), proof.run_folder_error);
  if (!outcome.started) {
    return joined(records.problems);  // nothing ran, so no figure rests on it
  }
  std::string own_object;
  const int own_parent = outcome.launcher_pid != 0 ? outcome.launcher_pid : getpid();
  const std::vector<std::string> escaped =
      judge_records(records, heap, own_parent, nullptr, own_object);
  if (escaped.empty()) {
    proof.objects.emplace(heap.name, own_object);
  }
  return joined(escaped);
}
