// heapsweep-compare: runs heapsweep several times under each heap and shows which heap is
// faster at which block size, and how much the runs spread. Here: the command line, and which
// of the two commands it asks for.
#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "compare/commands.h"
#include "compare/exit_status.h"
#include "compare/export/file_writer.h"
#include "compare/messages.h"
#include "compare/options.h"
#include "compare/run/interrupt.h"

namespace {

// A closed descriptor 0, 1 or 2 would be taken by the first file opened, and the summary
// meant for standard output would land in a result file.
void open_standard_descriptors() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) < 0 && open("/dev/null", O_RDWR) != descriptor) {
      std::_Exit(EXIT_FAILED);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  open_standard_descriptors();
  const ParsedOptions parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.options) {
    say(parsed.error);
    std::cerr << usage();
    return EXIT_USAGE;
  }
  if (parsed.options->help) {
    const std::string error = write_standard_output("the help", usage());
    if (!error.empty()) {
      say(error);
      return EXIT_FAILED;
    }
    return 0;
  }
  if (!catch_interrupts()) {
    say("cannot catch the signals that end a comparison: " + std::string(std::strerror(errno)));
    return EXIT_FAILED;
  }
  if (parsed.options->from_dir) {
    return rebuild_from_folder(*parsed.options);
  }
  return compare_heaps(*parsed.options, std::vector<std::string>(argv, argv + argc));
}
