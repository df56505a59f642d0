// glibc's stdio has no text mode, so the report's stream is a custom stream whose writer turns
// each line feed into carriage return and line feed on its way to the file descriptor.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>

#include "platform/platform.h"

namespace {

constexpr std::size_t STREAM_BUFFER_BYTES = 4096;

// glibc ignores the size given to setvbuf unless the buffer comes with it.
struct TextStreamState {
  int fd;
  char buffer[STREAM_BUFFER_BYTES];
};

// Writes all of `size` bytes, resuming after partial writes and interruptions.
bool write_fully(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// The stream's writer: takes what stdio flushes and returns how much of it reached the file.
ssize_t write_translated(void* cookie, const char* bytes, std::size_t size) {
  const int fd = static_cast<TextStreamState*>(cookie)->fd;
  char translated[2 * STREAM_BUFFER_BYTES];
  std::size_t consumed = 0;
  while (consumed < size) {
    std::size_t chunk_end = consumed;
    std::size_t out = 0;
    while (chunk_end < size && out + 2 <= sizeof translated) {
      if (bytes[chunk_end] == '\n') {
        translated[out++] = '\r';
      }
      translated[out++] = bytes[chunk_end++];
    }
    if (!write_fully(fd, translated, out)) {
      return consumed > 0 ? static_cast<ssize_t>(consumed) : -1;
    }
    consumed = chunk_end;
  }
  return static_cast<ssize_t>(consumed);
}

// Closing the stream leaves the file descriptor open: it belongs to whoever opened it.
int release_state(void* cookie) {
  delete static_cast<TextStreamState*>(cookie);
  return 0;
}

}  // namespace

std::FILE* open_text_stream(int fd) {
  auto* state = new TextStreamState{fd, {}};
  const cookie_io_functions_t io{nullptr, write_translated, nullptr, release_state};
  std::FILE* stream = fopencookie(state, "w", io);
  if (stream == nullptr) {
    delete state;
    return nullptr;
  }
  const int mode = isatty(fd) != 0 ? _IOLBF : _IOFBF;
  std::setvbuf(stream, state->buffer, mode, STREAM_BUFFER_BYTES);
  return stream;
}

void prepare_standard_output() {
  const int saved_errno = errno;
  // Without a reader a pipe write raises SIGPIPE, which would end the sweep with status 141;
  // ignored, the write simply fails like any other.
  std::signal(SIGPIPE, SIG_IGN);
  std::FILE* text_stream = open_text_stream(STDOUT_FILENO);
  if (text_stream != nullptr) {
    // glibc documents stdout as an ordinary variable that a program may set.
    stdout = text_stream;
  }
  errno = saved_errno;
}
