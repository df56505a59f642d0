#include "tests/support/captured_stream.h"

#include <stdexcept>

std::string bytes_written_by(const std::function<void(std::FILE*)>& write) {
  std::FILE* stream = std::tmpfile();
  if (stream == nullptr) {
    throw std::runtime_error("tmpfile() failed");
  }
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
