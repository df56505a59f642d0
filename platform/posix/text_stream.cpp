// glibc's stdio has no text mode, so the report's stream is a custom stream whose writer turns
// each line feed into carriage return and line feed on its way to the file descriptor.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/platform.h"

namespace {

constexpr std::size_t STREAM_BUFFER_BYTES = 4096;

// Both buffers live with the stream rather than on the stack of its writer, which glibc may
// call from deep inside a printf on a stack that a limit keeps small.
struct TextStreamState {
  int fd;
  char buffer[STREAM_BUFFER_BYTES];          // stdio's: glibc ignores setvbuf's size without it
  char translated[2 * STREAM_BUFFER_BYTES];  // the writer's: a buffer's worth, every LF doubled
};

// Standard output's state is static: start-up must not need a heap that may already be
// exhausted, where even the exception for a failed `new` cannot be allocated.
TextStreamState standard_output_state;

// Writes as much of `size` bytes as the file takes, resuming after partial writes and
// interruptions, and returns how many it took.
std::size_t write_fully(int fd, const char* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t written = write(fd, bytes + done, size - done);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    done += static_cast<std::size_t>(written);
  }
  return done;
}

// How many of `bytes` went out whole in the first `written` translated bytes: a line feed
// counts only once both its CR and its LF are out, so that stdio keeps it for a retry.
std::size_t bytes_carried_by(const char* bytes, std::size_t written) {
  std::size_t carried = 0;
  std::size_t out = 0;
  for (;;) {
    out += bytes[carried] == '\n' ? 2 : 1;
    if (out > written) {
      return carried;
    }
    ++carried;
  }
}

// The stream's writer: takes what stdio flushes and returns how much of it reached the file,
// 0 when nothing did (glibc's contract for a cookie writer: never negative).
ssize_t write_translated(void* cookie, const char* bytes, std::size_t size) {
  auto* state = static_cast<TextStreamState*>(cookie);
  std::size_t consumed = 0;
  while (consumed < size) {
    std::size_t chunk_end = consumed;
    std::size_t out = 0;
    while (chunk_end < size && out + 2 <= sizeof state->translated) {
      if (bytes[chunk_end] == '\n') {
        state->translated[out++] = '\r';
      }
      state->translated[out++] = bytes[chunk_end++];
    }
    const std::size_t written = write_fully(state->fd, state->translated, out);
    if (written < out) {
      return static_cast<ssize_t>(consumed + bytes_carried_by(bytes + consumed, written));
    }
    consumed = chunk_end;
  }
  return static_cast<ssize_t>(consumed);
}

// Closing a stream leaves the file descriptor open: it belongs to whoever opened it.
int release_state(void* cookie) {
  std::free(cookie);
  return 0;
}
int keep_state(void* /*cookie*/) {
  return 0;
}

std::FILE* open_text_stream_with(TextStreamState* state, cookie_close_function_t* close) {
  const cookie_io_functions_t io{nullptr, write_translated, nullptr, close};
  std::FILE* stream = fopencookie(state, "w", io);
  if (stream == nullptr) {
    return nullptr;
  }
  const int mode = isatty(state->fd) != 0 ? _IOLBF : _IOFBF;
  std::setvbuf(stream, state->buffer, mode, STREAM_BUFFER_BYTES);
  return stream;
}

}  // namespace

// The state comes from malloc, as `new` would take it, rather than from `new` itself: then the
// program needs nothing of the C++ library at run time, whose loading costs a short run about
// a millisecond.
std::FILE* open_text_stream(int fd) {
  void* memory = std::malloc(sizeof(TextStreamState));
  if (memory == nullptr) {
    return nullptr;
  }
  auto* state = new (memory) TextStreamState{fd, {}, {}};
  std::FILE* stream = open_text_stream_with(state, release_state);
  if (stream == nullptr) {
    std::free(memory);
  }
  return stream;
}

void prepare_standard_output() {
  const int saved_errno = errno;
  // Without a reader a pipe write raises SIGPIPE (status 141), and a write past the file-size
  // limit raises SIGXFSZ (status 153); ignored, each write simply fails like any other.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  standard_output_state.fd = STDOUT_FILENO;
  // glibc allocates the stream itself on the heap, so it may still be refused.
  std::FILE* text_stream = open_text_stream_with(&standard_output_state, keep_state);
  if (text_stream != nullptr) {
    // glibc documents stdout as an ordinary variable that a program may set.
    stdout = text_stream;
  } else {
    // The sweep still runs, through the C library's own stream: its line ends are plain LF,
    // but the static buffer spares it the heap for the buffer it would allocate at its first
    // write.
    const int mode = isatty(STDOUT_FILENO) != 0 ? _IOLBF : _IOFBF;
    std::setvbuf(stdout, standard_output_state.buffer, mode, STREAM_BUFFER_BYTES);
  }
  errno = saved_errno;
}
