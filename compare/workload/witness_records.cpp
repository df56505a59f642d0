/*
 * Turns a folder of small NUL-delimited files into sorted records and a list of problems. Each
 * directory entry is opened and read up to a size limit, cut into fields and checked against both
 * its own name and the expected format. An entry that fails at any of these steps adds a problem
 * and the loop goes on, so one bad file doesn't hide the others. Only an unopenable folder or too
 * many entries ends the reading early.
 */
#include "compare/workload/witness_records.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "compare/read/regular_file.h"
#include "compare/workload/witness/witness_format.h"

namespace {

// Two paths of PATH_MAX and the short fields: more is not a record.
constexpr std::size_t MOST_RECORD_BYTES = 2 * 4096 + 256;

// More records than any command worth measuring leaves: a folder past it is named, not read.
constexpr std::size_t MOST_RECORDS = 100000;

// from_chars skips no blanks and takes no plus sign, and it must stop exactly at the end, so "12x"
// and " 12" fail. It does accept a minus sign, hence the test for negatives. A number too large
// for int comes back as an error, not as a wrapped value.
std::optional<int> whole_number(const std::string& text) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stopped, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stopped != end || value < 0) {
    return std::nullopt;
  }
  return value;
}

// A NUL closes a field, so "a\0b\0" gives two fields. In "a\0b" the unclosed "b" is replaced by a
// field holding one NUL, which equals no expected text. A record cut off inside its last field
// thus still has seven fields but fails the comparison with the end mark.
std::vector<std::string> fields_of(const std::string& bytes) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t end = bytes.find('\0'); end != std::string::npos;
       start = end + 1, end = bytes.find('\0', start)) {
    fields.push_back(bytes.substr(start, end - start));
  }
  if (start != bytes.size()) {
    fields.emplace_back();  // bytes after the last NUL: never a whole record
    fields.back().push_back('\0');
  }
  return fields;
}

}  // namespace

// The name is split at its first dot, so "12.0" gives process 12 and image 0, while "12.0.1" fails
// because "0.1" is not a whole number.
std::optional<WitnessRecord> parse_witness_record(const std::string& name,
                                                  const std::string& bytes) {
  const std::size_t dot = name.find('.');
  if (dot == std::string::npos) {
    return std::nullopt;
  }
  const std::optional<int> named_pid = whole_number(name.substr(0, dot));
  const std::optional<int> image = whole_number(name.substr(dot + 1));
  const std::vector<std::string> fields = fields_of(bytes);
  // The count must be tested before any field is indexed: the later tests rely on || stopping at
  // the first one that holds.
  if (!named_pid || !image || fields.size() != 7 || fields[0] != HEAPSWEEP_WITNESS_MAGIC ||
      fields[6] != HEAPSWEEP_WITNESS_END ||
      (fields[5] != "slot" && fields[5] != "lookup" && fields[5] != "behind-plt") ||
      fields[3].empty() || fields[4].empty()) {
    return std::nullopt;
  }
  const std::optional<int> pid = whole_number(fields[1]);
  const std::optional<int> parent = whole_number(fields[2]);
  // The process number is held twice, in the name and in the contents; a file renamed to another
  // process's number is refused here.
  if (!pid || !parent || *pid != *named_pid) {
    return std::nullopt;
  }
  return WitnessRecord{*pid, *parent, *image, fields[3], fields[4], fields[5]};
}

WitnessRecords read_witness_records(const std::filesystem::path& folder) {
  WitnessRecords found;
  std::error_code failed;
  std::filesystem::directory_iterator entries(folder, failed);
  if (failed) {
    found.problems.push_back("cannot read the folder of the witness's records " + folder.string() +
                             ": " + failed.message());
    return found;
  }
  std::size_t seen = 0;
  for (const std::filesystem::directory_entry& entry : entries) {
    // Problem files count towards the limit too. Records read before it was passed are kept and
    // still sorted below.
    if (++seen > MOST_RECORDS) {
      found.problems.push_back("more than " + std::to_string(MOST_RECORDS) + " files in " +
                               folder.string() + ", which no command's processes leave");
      break;
    }
    const std::string name = entry.path().filename().string();
    OpenedFile file = open_for_reading(AT_FDCWD, entry.path().string(), FollowLinks::NO);
    std::string bytes;
    std::string error = file.error;
    if (file.descriptor >= 0) {
      error = read_descriptor(file.descriptor, MOST_RECORD_BYTES, bytes);
      close(file.descriptor);
    }
    // After a failed read the bytes may be incomplete, so they are not parsed and the read's own
    // error is reported.
    const std::optional<WitnessRecord> record =
        error.empty() ? parse_witness_record(name, bytes) : std::nullopt;
    if (record) {
      found.records.push_back(*record);
    } else {
      found.problems.push_back(
          name + " in the folder of the witness's records is not a record the witness wrote whole" +
          (error.empty() ? "" : " (" + error + ")"));
    }
  }
  // A directory is listed in no particular order; sorting makes the result the same from run to
  // run and puts a process's images in the order they ran.
  std::sort(found.records.begin(), found.records.end(),
            [](const WitnessRecord& a, const WitnessRecord& b) {
              return a.pid != b.pid ? a.pid < b.pid : a.image < b.image;
            });
  return found;
}
