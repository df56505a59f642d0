#include "tests/support/captured_stream.h"

#include <cstdlib>
#include <stdexcept>

std::FILE* open_temporary_binary_file() {
#ifdef _WIN32
  // The Windows C runtime's tmpfile() writes to the root of the current drive; _tempnam
  // follows TMP instead, and "D" removes the file when it is closed.
  char* name = _tempnam(nullptr, "heapsweep");
  std::FILE* file = name != nullptr ? std::fopen(name, "w+bD") : nullptr;
  std::free(name);
#else
  std::FILE* file = std::tmpfile();
#endif
  if (file == nullptr) {
    throw std::runtime_error("no temporary file could be made");
  }
  return file;
}

std::string bytes_written_by(const std::function<void(std::FILE*)>& write) {
  std::FILE* stream = open_temporary_binary_file();
  write(stream);
  std::fflush(stream);
  std::rewind(stream);
  std::string bytes;
  char chunk[4096];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, stream)) > 0) {
    bytes.append(chunk, got);
  }
  std::fclose(stream);
  return bytes;
}
