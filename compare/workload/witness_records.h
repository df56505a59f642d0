// The records the witness left in a run's folder (witness/witness_format.h), read back without
// trusting them: only regular files named PID.IMAGE, each small, whole and of the witness's
// format; anything else is named as a problem, never skipped.
#ifndef HEAPSWEEP_COMPARE_WORKLOAD_WITNESS_RECORDS_H
#define HEAPSWEEP_COMPARE_WORKLOAD_WITNESS_RECORDS_H

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct WitnessRecord {
  int pid = 0;
  int parent = 0;
  int image = 0;        // the how-manieth program this process ran, from 0
  std::string program;  // as the kernel names it: a script's interpreter
  std::string object;   // what serves the program's malloc
  std::string how;  // "slot", "lookup", or "behind-plt" (past a PLT entry the program only calls)
};

// The record in `bytes`, the contents of the file named `name`, or nothing when it is not one
// the witness wrote whole.
std::optional<WitnessRecord> parse_witness_record(const std::string& name,
                                                  const std::string& bytes);

struct WitnessRecords {
  std::vector<WitnessRecord> records;  // by pid, then image
  std::vector<std::string> problems;   // "FILE is not a record of the witness", ...
};

// Every record in `folder`.
WitnessRecords read_witness_records(const std::filesystem::path& folder);

#endif
