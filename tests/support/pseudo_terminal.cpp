/*
 * Opens a terminal pair for a test and collects what arrives on a descriptor, with a short wait in
 * place of an end mark.
 */
#include "tests/support/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

std::optional<PseudoTerminal> open_raw_pseudo_terminal() {
  PseudoTerminal ends;
  ends.controller = posix_openpt(O_RDWR | O_NOCTTY);
  if (ends.controller < 0) {
    return std::nullopt;
  }
  termios raw{};
  // The order matters: the terminal end can be opened once grantpt and unlockpt have succeeded.
  if (grantpt(ends.controller) != 0 || unlockpt(ends.controller) != 0 ||
      (ends.terminal = open(ptsname(ends.controller), O_RDWR | O_NOCTTY)) < 0 ||
      tcgetattr(ends.terminal, &raw) != 0) {
    close(ends.controller);
    return std::nullopt;
  }
  cfmakeraw(&raw);
  tcsetattr(ends.terminal, TCSANOW, &raw);
  return ends;
}

std::string available_bytes(int fd) {
  std::string bytes;
  pollfd ready{fd, POLLIN, 0};
  char chunk[8192];
  // A poll that times out returns 0 and ends the loop, as does a hang-up with no data left.
  while (poll(&ready, 1, 100) == 1 && (ready.revents & POLLIN) != 0) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got <= 0) {
      break;
    }
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  return bytes;
}
