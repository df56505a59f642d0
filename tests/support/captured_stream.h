#ifndef HEAPSWEEP_TESTS_SUPPORT_CAPTURED_STREAM_H
#define HEAPSWEEP_TESTS_SUPPORT_CAPTURED_STREAM_H

#include <cstdio>
#include <functional>
#include <string>

// A new, empty temporary file opened for binary reading and writing, removed when closed.
// Throws when none can be made.
std::FILE* open_temporary_binary_file();

// Every byte that `write` puts on a fresh binary stream, read back after a flush.
std::string bytes_written_by(const std::function<void(std::FILE*)>& write);

#endif
