#include "tests/support/captured_stream.h"

#include <cstdlib>
#include <stdexcept>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#endif

std::FILE* open_temporary_binary_file() {
#ifdef _WIN32
  // The Windows C runtime's tmpfile() writes to the root of the current drive; _tempnam
  // follows TMP instead. It only names a file that did not exist, so tests running side by
  // side can be given the same name: the file is made exclusively, and another name tried
  // where it was taken. _O_TEMPORARY removes it when it is closed.
  std::FILE* file = nullptr;
  for (int attempt = 0; file == nullptr && attempt < 100; ++attempt) {
    char* name = _tempnam(nullptr, "heapsweep");
    if (name == nullptr) {
      break;
    }
    const int descriptor =
        _open(name, _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY, _S_IREAD | _S_IWRITE);
    std::free(name);
    if (descriptor >= 0) {
      file = _fdopen(descriptor, "w+b");
      if (file == nullptr) {
        _close(descriptor);
      }
    }
  }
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
