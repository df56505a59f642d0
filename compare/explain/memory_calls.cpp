/*
 * Picks out a traced program's memory calls twice: in the kernel, through a seccomp filter, and in
 * the tracer, by sorting each stopped call and adding it to the caller's totals. Both sides read
 * the same tables of call numbers, so a call added to the filter also needs its kind in call_kind
 * and its case in count_call. A call's kind and arguments are known at its entry and its result at
 * its exit, so it is counted once it has finished. The last seen break is carried between calls by
 * the caller.
 */
#include "compare/explain/memory_calls.h"

#include <linux/audit.h>
#include <linux/seccomp.h>
#include <sys/syscall.h>

#include <cstddef>

#include "compare/explain/preload/readings_format.h"

namespace {

struct Numbers {
  std::uint64_t mmap;
  std::uint64_t mmap2;  // the 32-bit mmap with its offset in pages
  std::uint64_t munmap;
  std::uint64_t madvise;
  std::uint64_t mremap;
  std::uint64_t brk;
  std::uint64_t getrusage;
};

// Marks a call the architecture lacks. It must be left out before numbers are cut to the filter's
// 32 bits, where it would become 0xffffffff.
constexpr std::uint64_t NONE = ~std::uint64_t{0};

// A 32-bit program traced from a 64-bit companion: i386's numbers (asm/unistd_32.h), which a
// 64-bit build's headers do not give beside its own.
constexpr Numbers I386 = {90, 192, 91, 219, 163, 45, 77};

constexpr Numbers NATIVE = {
#ifdef SYS_mmap
    SYS_mmap,
#else
    NONE,
#endif
#ifdef SYS_mmap2
    SYS_mmap2,
#else
    NONE,
#endif
    SYS_munmap, SYS_madvise, SYS_mremap, SYS_brk, SYS_getrusage};

#if defined(__x86_64__)
constexpr std::uint32_t NATIVE_ARCH = AUDIT_ARCH_X86_64;
#elif defined(__i386__)
constexpr std::uint32_t NATIVE_ARCH = AUDIT_ARCH_I386;
#elif defined(__aarch64__)
constexpr std::uint32_t NATIVE_ARCH = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t NATIVE_ARCH = 0;
#endif

// The larger comes first because an unsigned difference taken the other way would wrap.
std::uint64_t distance(std::uint64_t a, std::uint64_t b) {
  return a > b ? a - b : b - a;
}

// One architecture's part of the filter: the accumulator holds the architecture on entry; a
// mismatch jumps past the part.
void add_filter_part(std::uint32_t arch, const Numbers& n, std::vector<sock_filter>& filter) {
  std::vector<std::uint64_t> traced;
  for (const std::uint64_t number : {n.mmap, n.mmap2, n.munmap, n.madvise, n.mremap, n.brk}) {
    if (number != NONE) {
      traced.push_back(number);
    }
  }
  const auto count = static_cast<std::uint8_t>(traced.size());
  // Seven instructions surround the comparisons. With x86-64's five numbers the part is 12 long:
  // comparisons at 2 to 6, getrusage at 7, allow at 10, trace at 11.
  const auto length = static_cast<std::uint8_t>(count + 7);
  const auto allow = static_cast<std::uint8_t>(count + 5);  // positions within the part
  const auto trace = static_cast<std::uint8_t>(count + 6);
  // BPF counts a jump from the instruction after it, so going from 2 to 11 is an offset of 8.
  const auto at = [](std::uint8_t position, std::uint8_t target) {
    return static_cast<std::uint8_t>(target - position - 1);
  };
  // The call number is loaded only after a match, so the next part still finds the architecture in
  // the accumulator.
  filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 0, at(0, length)));
  filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
  for (std::uint8_t k = 0; k < count; ++k) {
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(traced[k]),
                              at(static_cast<std::uint8_t>(2 + k), trace), 0));
  }
  filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(n.getrusage), 0,
                            at(static_cast<std::uint8_t>(count + 2), allow)));
  // The low half of the first argument, on these little-endian machines.
  filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args)));
  // A match skips the allow and reaches the trace; an ordinary getrusage goes on without a stop.
  filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, HEAPSWEEP_EXPLAIN_ANNOUNCE, 1, 0));
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE));
}

}  // namespace

std::vector<sock_filter> traced_calls_filter() {
  std::vector<sock_filter> filter;
  filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
  add_filter_part(NATIVE_ARCH, NATIVE, filter);
  if (NATIVE_ARCH == AUDIT_ARCH_X86_64) {
    add_filter_part(AUDIT_ARCH_I386, I386, filter);
  }
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  return filter;
}

// The architecture has to be settled first, as numbers overlap: 90 is mmap on i386 but chmod on
// x86-64.
CallKind call_kind(std::uint32_t audit_arch, std::uint64_t number) {
  const Numbers* numbers = nullptr;
  if (audit_arch == NATIVE_ARCH) {
    numbers = &NATIVE;
  } else if (audit_arch == AUDIT_ARCH_I386) {
    numbers = &I386;
  } else {
    return CallKind::OTHER;
  }
  if (number == numbers->mmap || number == numbers->mmap2) {
    return CallKind::MMAP;
  }
  if (number == numbers->munmap) {
    return CallKind::MUNMAP;
  }
  if (number == numbers->madvise) {
    return CallKind::MADVISE;
  }
  if (number == numbers->mremap) {
    return CallKind::MREMAP;
  }
  if (number == numbers->brk) {
    return CallKind::BRK;
  }
  if (number == numbers->getrusage) {
    return CallKind::MARK;
  }
  return CallKind::OTHER;
}

void count_call(CallKind kind, const std::uint64_t (&arguments)[6], std::int64_t result,
                bool failed, std::uint64_t& break_before, MemoryCalls& calls) {
  CallCount* count = nullptr;
  std::uint64_t bytes = 0;
  switch (kind) {
    case CallKind::MMAP:
      count = &calls.mmap;
      bytes = arguments[1];
      break;
    case CallKind::MUNMAP:
      count = &calls.munmap;
      bytes = arguments[1];
      break;
    case CallKind::MADVISE:
      count = &calls.madvise;
      bytes = arguments[1];
      break;
    case CallKind::MREMAP:
      count = &calls.mremap;
      bytes = arguments[2];
      break;
    case CallKind::BRK: {
      count = &calls.brk;
      // brk returns the break, moved or not; the first call (brk(0) at start-up) only finds it.
      const auto now = static_cast<std::uint64_t>(result);
      // Growing from 0x1000 to 0x3000 adds 0x2000 bytes. A refused brk returns the old break, so
      // it adds a call and no bytes without needing the failure flag.
      bytes = break_before == 0 ? 0 : distance(now, break_before);
      break_before = now;
      failed = false;
      break;
    }
    case CallKind::MARK:
    case CallKind::OTHER:
      return;
  }
  ++count->calls;
  if (!failed) {
    count->bytes += bytes;
  }
}
