// The C runtime's streams already are the text streams the report is written for: on a
// descriptor in text mode every "\n" goes out as CR LF and nothing else is changed, and a
// write that fails only sets errno (Windows has no SIGPIPE).
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/platform.h"

namespace {

constexpr std::size_t STREAM_BUFFER_BYTES = 4096;

}  // namespace

std::FILE* open_text_stream(int fd) {
  // A stream of its own over a duplicate, so that closing it leaves `fd` open as on POSIX.
  const int own_fd = _dup(fd);
  if (own_fd < 0) {
    return nullptr;
  }
  _setmode(own_fd, _O_TEXT);
  std::FILE* stream = _fdopen(own_fd, "w");
  if (stream == nullptr) {
    _close(own_fd);
    return nullptr;
  }
  if (_isatty(own_fd) == 0) {
    std::setvbuf(stream, nullptr, _IOFBF, STREAM_BUFFER_BYTES);
  }
  return stream;
}

void prepare_standard_output() {
  // Standard output is left exactly as the C runtime made it, in text mode, and its buffering
  // is the runtime's own: msvcrt has no line buffering (it treats _IOLBF as _IOFBF). The report
  // goes through mingw-w64's printf, which hands the runtime one character at a time, and
  // under Wine 8.0 the runtime then writes out every line at its line end, to a console, a
  // file or a pipe alike; a setvbuf here changes nothing of that.
}
