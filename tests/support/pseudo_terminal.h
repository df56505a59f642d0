// A pseudo-terminal for tests of what a program writes to a terminal (POSIX only).
#ifndef HEAPSWEEP_TESTS_SUPPORT_PSEUDO_TERMINAL_H
#define HEAPSWEEP_TESTS_SUPPORT_PSEUDO_TERMINAL_H

#include <optional>
#include <string>

struct PseudoTerminal {
  int controller = -1;  // reads what was written to the terminal
  int terminal = -1;    // what the program under test writes to
};

// A new pseudo-terminal in raw mode, so that it adds no carriage returns of its own.
std::optional<PseudoTerminal> open_raw_pseudo_terminal();

// What arrives on `fd` until it has been quiet for a tenth of a second. A terminal hands
// written bytes on asynchronously, so "nothing yet" needs a moment of waiting too.
std::string available_bytes(int fd);

#endif
