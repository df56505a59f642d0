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
// as carriage return and line feed, no other byte is changed, and the stream is line-buffered
// when `fd` is a terminal and fully buffered in 4096-byte blocks otherwise. A failed write is
// left to the stream's error flag and errno; it never raises a signal. Returns null when no
// stream can be made.
std::FILE* open_text_stream(int fd);

// Makes standard output the text stream above and makes a write to a pipe without a reader fail
// instead of ending the process. Runs once during start-up, before main; leaves errno as it was.
void prepare_standard_output();

#endif
