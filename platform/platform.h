// What heapsweep needs from the operating system, and nothing else. One source file per platform
// implements it; the build picks the file, so the sweep, the report and the clock never ask
// which system they run on.
#ifndef HEAPSWEEP_PLATFORM_PLATFORM_H
#define HEAPSWEEP_PLATFORM_PLATFORM_H

#include <cstdio>

// A local date and time as the system clock shows it, from a single query, so that the
// millisecond belongs to the same instant as the rest.
struct LocalTime {
  int year;         // e.g. 2026
  int month;        // 1 to 12
  int day;          // 1 to 31
  int hour;         // 0 to 23
  int minute;       // 0 to 59
  int second;       // 0 to 60
  int millisecond;  // 0 to 999
};

// One query of the local date and time to the millisecond.
LocalTime query_local_time();

// Opens a text stream over the file descriptor `fd`: every "\n" written to it reaches the file
// as carriage return and line feed, and no other byte is changed. A failed write is left to the
// stream's error flag and errno. Returns null when no stream can be made. Buffering: on POSIX,
// line-buffered when `fd` is a terminal and fully buffered in 4096-byte blocks otherwise. On
// Windows it is the C runtime's, which has no line buffering: the stream asks for 4096-byte blocks
// when `fd` is not a console, yet under Wine 8.0 what printf writes to it goes out at every line
// end.
std::FILE* open_text_stream(int fd);

// Makes standard output a text stream like the one above and makes a write that fails (a pipe
// without a reader, a file at its size limit) fail without ending the process. Runs once during
// start-up, before main, and leaves errno as it was; a heap that refuses then does not stop it.
//
// On POSIX, standard output becomes the stream above, its state in static storage. Only when
// the C library cannot allocate the stream itself does the report go through the C library's
// own standard output instead, with plain LF line ends and a static buffer.
// On Windows, standard output stays the C runtime's text-mode stream, with the runtime's own
// buffering: under Wine 8.0 every line is written out at its line end, whatever the target.
void prepare_standard_output();

#endif
