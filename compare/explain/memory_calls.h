// The heap's memory system calls, told apart by what they do, whatever the architecture's
// numbers for them.
#ifndef HEAPSWEEP_COMPARE_EXPLAIN_MEMORY_CALLS_H
#define HEAPSWEEP_COMPARE_EXPLAIN_MEMORY_CALLS_H

#include <linux/filter.h>

#include <cstdint>
#include <vector>

enum class CallKind { MMAP, MUNMAP, MADVISE, MREMAP, BRK, MARK, OTHER };

// How many calls of one kind, and the bytes they named (mmap, munmap, madvise: the length;
// mremap: the new length; brk: how far the break moved, either way). Bytes count only the calls
// that succeeded.
struct CallCount {
  std::int64_t calls = 0;
  std::uint64_t bytes = 0;
};

struct MemoryCalls {
  CallCount mmap;
  CallCount munmap;
  CallCount madvise;
  CallCount mremap;
  CallCount brk;
};

// The kind of system call `number` of the architecture `audit_arch` (AUDIT_ARCH_X86_64, _I386,
// ...). MARK is getrusage, which the preloaded library calls at each clock reading.
CallKind call_kind(std::uint32_t audit_arch, std::uint64_t number);

// The seccomp filter that stops the traced program (SECCOMP_RET_TRACE) at its memory calls and
// at the library's announcement (getrusage with HEAPSWEEP_EXPLAIN_ANNOUNCE), and lets every
// other call through untraced, for this build's architecture and, on x86-64, for i386.
std::vector<sock_filter> traced_calls_filter();

// Adds one finished call to `calls`. `break_before` is the break as last seen (0 before the
// first brk), and is moved to the new break.
void count_call(CallKind kind, const std::uint64_t (&arguments)[6], std::int64_t result,
                bool failed, std::uint64_t& break_before, MemoryCalls& calls);

#endif
