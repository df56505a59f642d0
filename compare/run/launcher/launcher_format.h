/* The record the launcher writes for the command it ran, shared by the launcher (C, with no C
 * library) and the runner that reads it: one line of space-separated decimal fields, ended by
 * a last field that only a record written whole has. */
#ifndef HEAPSWEEP_COMPARE_RUN_LAUNCHER_LAUNCHER_FORMAT_H
#define HEAPSWEEP_COMPARE_RUN_LAUNCHER_LAUNCHER_FORMAT_H

#define HEAPSWEEP_LAUNCHER_MAGIC "heapsweep-launcher-1"
#define HEAPSWEEP_LAUNCHER_END "end"

/* MAGIC ran USER_US SYSTEM_US MAXRSS_KIB MINFLT MAJFLT NVCSW NIVCSW WALL_NS STATUS END
 *   the command ran: getrusage(RUSAGE_CHILDREN) after its reap, the wall time from just before
 *   the fork to the reap on CLOCK_MONOTONIC, and wait4's status word;
 * MAGIC not-started ERRNO END
 *   the command could not be exec'd (or the launcher could not fork), with the cause. */
#define HEAPSWEEP_LAUNCHER_RAN "ran"
#define HEAPSWEEP_LAUNCHER_NOT_STARTED "not-started"

/* How the runner calls it: LAUNCHER RECORD_FD PROGRAM ARGS... */

#endif
