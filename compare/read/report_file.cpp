/*
 * Reads one report through open_for_reading and read_descriptor and puts the path into each error
 * message. Both public functions share read_report_at and differ in the folder, the link rule and
 * the name shown.
 */
#include "compare/read/report_file.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

std::string read_report_at(int folder, const std::string& name, FollowLinks follow,
                           const std::string& shown, std::string& bytes) {
  const OpenedFile opened = open_for_reading(folder, name, follow);
  if (!opened.error.empty()) {
    return "cannot read " + shown + ": " + opened.error;
  }
  const std::string error = read_descriptor(opened.descriptor, LARGEST_REPORT_FILE, bytes);
  close(opened.descriptor);
  // Tested before `error`, since read_descriptor reports an oversized file as an error too, and
  // this message should replace that one.
  if (bytes.size() > LARGEST_REPORT_FILE) {
    return shown + ": not a report: more than heapsweep ever prints";
  }
  return error.empty() ? "" : "cannot read " + shown + ": " + error;
}

}  // namespace

std::string read_report_file(const std::string& file, FollowLinks follow, std::string& bytes) {
  return read_report_at(AT_FDCWD, file, follow, file, bytes);
}

std::string read_report_in(int folder, const std::string& name, const std::string& shown,
                           std::string& bytes) {
  return read_report_at(folder, name, FollowLinks::NO, shown, bytes);
}
