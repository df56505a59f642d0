// One of a traced child's output pipes, read as it writes: the first `limit` bytes kept, the
// rest read and dropped, so that a program that writes without end neither blocks nor fills
// memory.
#ifndef HEAPSWEEP_COMPARE_RUN_OUTPUT_CAPTURE_H
#define HEAPSWEEP_COMPARE_RUN_OUTPUT_CAPTURE_H

#include <cstddef>
#include <string>

struct Capture {
  int file = -1;  // the read end, non-blocking
  std::string* kept = nullptr;
  std::size_t limit = 0;
  bool* cut = nullptr;  // set when more than `limit` came, where it is asked for
  bool open = true;     // until its end of file
};

// Reads what the pipe holds now. Returns false, the cause in `failure`, when reading failed.
bool read_available(Capture& capture, std::string& failure);

#endif
