/*
 * Reads a text file of commands into a list of workloads, or gives one error message that names
 * the file. The file is opened and checked for kind and size before its contents are read, then
 * the whole text is parsed line by line. Parsing is separate from reading, so it can be run on
 * text that came from no file. The first bad line ends the parse.
 */
#include "compare/workload/workload_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "compare/read/regular_file.h"

namespace {

bool is_blank(char c) {
  // A file saved on Windows ends its lines in CR LF; the CR is no part of the last argument.
  return c == ' ' || c == '\t' || c == '\r';
}

// Blanks at the end of a line move the position without starting a word, and the length test then
// drops the empty one. No word returned is empty, which lets the caller look at a word's first
// character unchecked.
std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && is_blank(line[at])) {
      ++at;
    }
    const std::size_t start = at;
    while (at < line.size() && !is_blank(line[at])) {
      ++at;
    }
    if (at > start) {
      words.push_back(line.substr(start, at - start));
    }
  }
  return words;
}

std::string cannot_read(const std::string& file, int error_number) {
  return "--workloads " + file + ": cannot read it: " + std::strerror(error_number);
}

}  // namespace

WorkloadLines parse_workload_lines(const std::string& text, const std::string& file) {
  WorkloadLines parsed;
  if (text.find('\0') != std::string::npos) {
    parsed.error = "--workloads " + file + " holds a NUL byte: not a text file of commands";
    return parsed;
  }
  std::size_t at = 0;
  for (int number = 1; at < text.size(); ++number) {
    // The last line may lack its line feed: find then gives npos and min turns it into the text's
    // size. For "a b\nc d" the ends are 3 and 7, and the position after the second, 8, stops the
    // loop.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::vector<std::string> words = words_of(text.substr(at, end - at));
    at = end + 1;
    // The test for no words must come first, since front() needs one. Skipped lines still advance
    // the number, so errors give the line as an editor shows it.
    if (words.empty() || words.front().front() == '#') {
      continue;
    }
    if (words.size() < 2) {
      parsed.error = "--workloads " + file + " line " + std::to_string(number) +
                     ": a workload is NAME PROGRAM ARGS..., and " + words.front() +
                     " has no program";
      // Workloads from earlier lines are dropped, so an error never comes with a partial list.
      parsed.workloads.clear();
      return parsed;
    }
    parsed.workloads.push_back({words.front(), {words.begin() + 1, words.end()}});
  }
  return parsed;
}

WorkloadLines read_workload_file(const std::string& file) {
  // O_NONBLOCK: a FIFO named by mistake must not hang the command before it starts.
  const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) {
    return {{}, cannot_read(file, errno)};
  }
  struct stat status {};
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    const int error_number = errno;
    close(descriptor);
    return {{},
            S_ISDIR(status.st_mode) ? "--workloads " + file + " is a folder, not a file"
            : error_number != 0     ? cannot_read(file, error_number)
                                    : "--workloads " + file + " is not a regular file"};
  }
  // A file of exactly the limit, 1048576 bytes, passes. The read below is given the same limit, as
  // the file may grow after this check.
  if (static_cast<std::size_t>(status.st_size) > MOST_WORKLOAD_FILE_BYTES) {
    close(descriptor);
    return {{},
            "--workloads " + file + " is larger than " +
                std::to_string(MOST_WORKLOAD_FILE_BYTES >> 20) + " MiB: not a file of commands"};
  }
  std::string text;
  const std::string error = read_descriptor(descriptor, MOST_WORKLOAD_FILE_BYTES, text);
  close(descriptor);
  if (!error.empty()) {
    return {{}, "--workloads " + file + ": cannot read it: " + error};
  }
  return parse_workload_lines(text, file);
}
