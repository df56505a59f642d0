#ifndef HEAPSWEEP_TESTS_SUPPORT_CAPTURED_STREAM_H
#define HEAPSWEEP_TESTS_SUPPORT_CAPTURED_STREAM_H

#include <cstdio>
#include <functional>
#include <string>

// Every byte that `write` puts on a fresh binary stream, read back after a flush.
std::string bytes_written_by(const std::function<void(std::FILE*)>& write);

#endif
