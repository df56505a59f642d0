/* heapsweep-launcher: what the companion runs in place of a user's command, so that the
 * command's peak memory is its own. The companion starts its child sharing its memory until
 * exec (CLONE_VM), and at exec the kernel keeps the old memory's high-water mark as the
 * process's: a command started straight from the companion reads at least the companion's
 * resident size. This program is tiny and static, with no C library: it forks, the copy execs
 * the command (with the environment, descriptors, signal dispositions and process group it was
 * given), it reaps it and writes on the descriptor it was given the command's figures, every
 * process of it counted and none of its own (getrusage(RUSAGE_CHILDREN)), then ends as the
 * command did: the same exit status, or the same signal with its default action.
 *
 * Usage: heapsweep-launcher RECORD_FD PROGRAM ARGS...  (launcher_format.h) */
#include <asm/unistd.h>

#include "compare/run/launcher/launcher_format.h"

#if defined(__x86_64__)
__asm__(
    ".text\n"
    ".global _start\n"
    "_start:\n"
    "  xor %rbp, %rbp\n"
    "  mov %rsp, %rdi\n"
    "  and $-16, %rsp\n"
    "  call launcher_main\n"
    "  hlt\n");

static long system_call(long number, long a, long b, long c, long d) {
  long result;
  register long r10 __asm__("r10") = d;
  __asm__ volatile("syscall"
                   : "=a"(result)
                   : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10)
                   : "rcx", "r11", "memory");
  return result;
}
#elif defined(__i386__)
__asm__(
    ".text\n"
    ".global _start\n"
    "_start:\n"
    "  xor %ebp, %ebp\n"
    "  mov %esp, %eax\n"
    "  and $-16, %esp\n"
    "  sub $12, %esp\n"
    "  push %eax\n"
    "  call launcher_main\n"
    "  hlt\n");

static long system_call(long number, long a, long b, long c, long d) {
  long result;
  __asm__ volatile(
      "push %%ebx\n"
      "mov %%edi, %%ebx\n"
      "int $0x80\n"
      "pop %%ebx"
      : "=a"(result)
      : "a"(number), "D"(a), "c"(b), "d"(c), "S"(d)
      : "memory");
  return result;
}
#else
#error "the launcher knows the system calls of x86-64 and i386 only"
#endif

/* The kernel's own layouts, the same on both: longs throughout. */
struct kernel_timeval {
  long seconds;
  long microseconds;
};
struct kernel_rusage {
  struct kernel_timeval user;
  struct kernel_timeval system;
  long maxrss;
  long ixrss;
  long idrss;
  long isrss;
  long minflt;
  long majflt;
  long nswap;
  long inblock;
  long oublock;
  long msgsnd;
  long msgrcv;
  long nsignals;
  long nvcsw;
  long nivcsw;
};
struct kernel_timespec {
  long seconds;
  long nanoseconds;
};
/* rt_sigaction's, for SIG_DFL and SIG_IGN, which need no restorer. */
struct kernel_sigaction {
  unsigned long handler;
  unsigned long flags;
  unsigned long restorer;
  unsigned long long mask;
};
struct kernel_rlimit64 {
  unsigned long long current;
  unsigned long long most;
};

enum {
  ERROR_INTERRUPTED = 4,
  RUSAGE_CHILDREN = -1,
  CLOCK_MONOTONIC = 1,
  F_SETFD = 2,
  FD_CLOEXEC = 1,
  O_CLOEXEC = 02000000,
  RLIMIT_CORE = 4,
  HANDLER_DEFAULT = 0,
  HANDLER_IGNORE = 1,
  SIG_UNBLOCK = 1,
  NOT_STARTED_STATUS = 127
};

static _Noreturn void end_with(int status) {
  for (;;) {
    system_call(__NR_exit_group, status, 0, 0, 0);
  }
}

/* A failed call returns -errno. */
static int failed(long result) {
  return result < 0 && result > -4096;
}

/* The text of a record, built in place: at most a few hundred bytes. */
struct line {
  char bytes[512];
  unsigned long size;
};

static void add_text(struct line* line, const char* text) {
  while (*text != '\0' && line->size < sizeof line->bytes) {
    line->bytes[line->size++] = *text++;
  }
}

static void add_number(struct line* line, unsigned long long value) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = (char)('0' + value % 10);
    value /= 10;
  } while (value != 0);
  add_text(line, " ");
  while (count > 0 && line->size < sizeof line->bytes) {
    line->bytes[line->size++] = digits[--count];
  }
}

static unsigned long long count_of(long value) {
  return value < 0 ? 0 : (unsigned long long)value;
}

static unsigned long long microseconds(struct kernel_timeval time) {
  return count_of(time.seconds) * 1000000ULL + count_of(time.microseconds);
}

static unsigned long long nanoseconds_now(void) {
  struct kernel_timespec now = {0, 0};
  if (failed(system_call(__NR_clock_gettime, CLOCK_MONOTONIC, (long)&now, 0, 0))) {
    return 0;
  }
  return count_of(now.seconds) * 1000000000ULL + count_of(now.nanoseconds);
}

/* The whole record, or nothing the runner would take for one: a record cut short has no END. */
static void write_record(int descriptor, const struct line* line) {
  unsigned long done = 0;
  while (done < line->size) {
    const long wrote = system_call(__NR_write, descriptor, (long)(line->bytes + done),
                                   (long)(line->size - done), 0);
    if (wrote == -ERROR_INTERRUPTED) {
      continue;
    }
    if (failed(wrote) || wrote == 0) {
      return;
    }
    done += (unsigned long)wrote;
  }
}

static void report_not_started(int descriptor, long error_number) {
  struct line line;
  line.size = 0;
  add_text(&line, HEAPSWEEP_LAUNCHER_MAGIC " " HEAPSWEEP_LAUNCHER_NOT_STARTED);
  add_number(&line, count_of(error_number));
  add_text(&line, " " HEAPSWEEP_LAUNCHER_END "\n");
  write_record(descriptor, &line);
}

static void report_ran(int descriptor, const struct kernel_rusage* usage,
                       unsigned long long wall_nanoseconds, int status) {
  struct line line;
  line.size = 0;
  add_text(&line, HEAPSWEEP_LAUNCHER_MAGIC " " HEAPSWEEP_LAUNCHER_RAN);
  add_number(&line, microseconds(usage->user));
  add_number(&line, microseconds(usage->system));
  add_number(&line, count_of(usage->maxrss));
  add_number(&line, count_of(usage->minflt));
  add_number(&line, count_of(usage->majflt));
  add_number(&line, count_of(usage->nvcsw));
  add_number(&line, count_of(usage->nivcsw));
  add_number(&line, wall_nanoseconds);
  add_number(&line, (unsigned long long)(unsigned)status);
  add_text(&line, " " HEAPSWEEP_LAUNCHER_END "\n");
  write_record(descriptor, &line);
}

/* "3" -> 3; -1 for anything but a small decimal number. */
static int descriptor_of(const char* text) {
  int value = 0;
  if (*text == '\0') {
    return -1;
  }
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9' || value > 100000) {
      return -1;
    }
    value = value * 10 + (*text - '0');
  }
  return value;
}

static void set_handler(int signal_number, unsigned long handler) {
  const struct kernel_sigaction action = {handler, 0, 0, 0};
  system_call(__NR_rt_sigaction, signal_number, (long)&action, 0, sizeof action.mask);
}

/* The signals a terminal sends its foreground group: hang-up, interrupt, quit, stop. */
static const int TERMINAL_SIGNALS[] = {1, 2, 3, 20, 21, 22};

/* Out of the command's process group and into that of the comparison, which started it: the
 * runner ends the command's group (when its time is up, or the comparison is interrupted), and
 * the launcher outlives it to report what the command cost until then. There, it leaves the
 * terminal's signals to the comparison. Where it cannot move, such an end ends it too, and
 * the run goes without a record, failed for its own cause. */
static void leave_the_commands_group(void) {
  const long group = system_call(__NR_getpgid, system_call(__NR_getppid, 0, 0, 0, 0), 0, 0, 0);
  if (failed(group) || failed(system_call(__NR_setpgid, 0, group, 0, 0))) {
    return;
  }
  for (unsigned i = 0; i < sizeof TERMINAL_SIGNALS / sizeof TERMINAL_SIGNALS[0]; ++i) {
    set_handler(TERMINAL_SIGNALS[i], HANDLER_IGNORE);
  }
}

/* Ends as a process ended by `signal_number` does: the signal's default action, with no core
 * file of its own (the command's, if any, is the one that counts). */
static _Noreturn void end_by_signal(int signal_number) {
  const struct kernel_rlimit64 no_core = {0, 0};
  set_handler(signal_number, HANDLER_DEFAULT);
  unsigned long long mask = 1ULL << (signal_number - 1);
  system_call(__NR_prlimit64, 0, RLIMIT_CORE, (long)&no_core, 0);
  system_call(__NR_rt_sigprocmask, SIG_UNBLOCK, (long)&mask, 0, sizeof mask);
  system_call(__NR_kill, system_call(__NR_getpid, 0, 0, 0, 0), signal_number, 0, 0);
  end_with(128 + signal_number);
}

__attribute__((used)) _Noreturn void launcher_main(long* stack) {
  const long count = stack[0];
  char** const arguments = (char**)(stack + 1);
  char** const environment = arguments + count + 1;
  if (count < 3) {
    end_with(NOT_STARTED_STATUS);
  }
  const int record = descriptor_of(arguments[1]);
  /* The command never sees the record's descriptor. */
  if (record < 0 || failed(system_call(__NR_fcntl, record, F_SETFD, FD_CLOEXEC, 0))) {
    end_with(NOT_STARTED_STATUS);
  }
  int exec_failure[2] = {-1, -1};
  const long piped = system_call(__NR_pipe2, (long)exec_failure, O_CLOEXEC, 0, 0);
  if (failed(piped)) {
    report_not_started(record, -piped);
    end_with(NOT_STARTED_STATUS);
  }
  const unsigned long long started = nanoseconds_now();
  const long command = system_call(__NR_fork, 0, 0, 0, 0);
  if (command == 0) {
    system_call(__NR_close, exec_failure[0], 0, 0, 0);
    const long exec_error =
        system_call(__NR_execve, (long)arguments[2], (long)(arguments + 2), (long)environment, 0);
    const int error_number = (int)-exec_error;
    system_call(__NR_write, exec_failure[1], (long)&error_number, sizeof error_number, 0);
    end_with(NOT_STARTED_STATUS);
  }
  system_call(__NR_close, exec_failure[1], 0, 0, 0);
  if (failed(command)) {
    report_not_started(record, -command);
    end_with(NOT_STARTED_STATUS);
  }
  leave_the_commands_group();
  /* The pipe closes at the exec; before it, the copy writes its errno there. */
  int exec_error = 0;
  long got = 0;
  while ((got = system_call(__NR_read, exec_failure[0], (long)&exec_error, sizeof exec_error, 0)) ==
         -ERROR_INTERRUPTED) {
  }
  int status = 0;
  long reaped = 0;
  while ((reaped = system_call(__NR_wait4, command, (long)&status, 0, 0)) == -ERROR_INTERRUPTED) {
  }
  const unsigned long long ended = nanoseconds_now();
  if (got > 0) {
    report_not_started(record, exec_error);
    end_with(NOT_STARTED_STATUS);
  }
  struct kernel_rusage usage;
  if (failed(reaped) || started == 0 || ended == 0 ||
      failed(system_call(__NR_getrusage, RUSAGE_CHILDREN, (long)&usage, 0, 0))) {
    /* No record: the runner fails the run for want of one. */
    end_with(NOT_STARTED_STATUS);
  }
  report_ran(record, &usage, ended - started, status);
  if ((status & 0x7f) == 0) {
    end_with((status >> 8) & 0xff);
  }
  end_by_signal(status & 0x7f);
}
