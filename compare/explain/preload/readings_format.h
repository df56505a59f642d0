// What the explaining run's preloaded library and heapsweep-compare agree on: the variable that
// names the descriptor it writes to, and the shape of what it writes there at exit.
#ifndef HEAPSWEEP_COMPARE_EXPLAIN_PRELOAD_READINGS_FORMAT_H
#define HEAPSWEEP_COMPARE_EXPLAIN_PRELOAD_READINGS_FORMAT_H

// The decimal number of an open descriptor that the library writes its readings to at exit.
#define HEAPSWEEP_EXPLAIN_FD_VARIABLE "HEAPSWEEP_EXPLAIN_FD"

// The first line: "heapsweep-explain 2 READINGS DROPPED\n", then one line per clock reading of
// the program, in order: "MINFLT MAJFLT NVCSW NIVCSW UTIME_US STIME_US SECONDS NANOSECONDS\n":
// getrusage of the whole process, taken as the program read its clock, and the clock's value the
// program got, un-rounded (SECONDS -1 where the query failed). DROPPED counts readings past the
// table.
#define HEAPSWEEP_EXPLAIN_HEADER "heapsweep-explain 2"

// At start-up the library calls getrusage with this `who`, which the kernel refuses, and the
// address of its count of readings: the tracer, stopped there, learns where to read the count
// at each memory call, so that no reading needs a stop of its own.
#define HEAPSWEEP_EXPLAIN_ANNOUNCE 0x48535745

// The largest block size the run measures: at the opening reading of the next size the library
// ends the sweep as the heap proof's probe ends a measured run (compare/probe/capped_sweep.h).
// The companion always gives it, the sweep's last size for a whole run.
#define HEAPSWEEP_EXPLAIN_LARGEST_VARIABLE "HEAPSWEEP_EXPLAIN_LARGEST"

// Readings kept: the start snapshot and two per block size (32 sizes) with room to spare.
#define HEAPSWEEP_EXPLAIN_MOST_READINGS 256

#endif
