/*
 * Drains a pipe until it is empty for now, at its end or failing; true covers the first two, and
 * `open` tells them apart.
 */
#include "compare/run/output_capture.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

bool read_available(Capture& capture, std::string& failure) {
  char chunk[65536];
  while (capture.open) {
    const ssize_t got = read(capture.file, chunk, sizeof chunk);
    if (got == 0) {
      capture.open = false;
    } else if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        return true;
      }
      failure = std::string("reading the traced run's output: ") + std::strerror(errno);
      return false;
    } else {
      // The min keeps this unsigned subtraction from wrapping. With a limit of 10, 8 bytes kept
      // and 5 read, room is 2 and `cut` becomes true.
      const std::size_t room = capture.limit - std::min(capture.limit, capture.kept->size());
      const auto size = static_cast<std::size_t>(got);
      capture.kept->append(chunk, std::min(room, size));
      if (capture.cut != nullptr) {
        *capture.cut = *capture.cut || size > room;
      }
    }
  }
  return true;
}
