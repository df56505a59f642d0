/*
 * Converts between the bytes of the counting library's file and the totals the companion reports.
 * The companion writes the empty image before a run and hands the filled bytes back afterwards,
 * when the slots of all processes are summed into one HeapCalls. Both directions rest on the same
 * layout constants.
 */
#include "compare/explain/workload_counts.h"

#include <algorithm>
#include <cstring>

#include "compare/explain/workload_count_format.h"

CountReading read_counts(const std::string& bytes) {
  CountReading reading;
  if (bytes.size() != HEAPSWEEP_COUNT_FILE_BYTES) {
    reading.error = "the file of counts has " + std::to_string(bytes.size()) + " bytes, not " +
                    std::to_string(HEAPSWEEP_COUNT_FILE_BYTES);
    return reading;
  }
  HeapsweepCountHeader header{};
  std::memcpy(&header, bytes.data(), sizeof header);
  // The exact capacity, together with the length checked above, keeps each slot read below inside
  // `bytes`.
  if (header.magic != HEAPSWEEP_COUNT_MAGIC || header.version != HEAPSWEEP_COUNT_VERSION ||
      header.capacity != HEAPSWEEP_COUNT_SLOTS) {
    reading.error = "the file of counts does not start as the companion made it";
    return reading;
  }
  // The claim counter runs on when the slots are used up: 4003 claims on 4000 slots give 4000 to
  // read and 3 uncounted processes.
  const std::uint32_t claimed = std::min(header.claimed, header.capacity);
  reading.uncounted_processes = static_cast<int>(header.claimed - claimed);
  for (std::uint32_t k = 0; k < claimed; ++k) {
    HeapsweepCountSlot slot{};
    // Copied out, as a string's bytes hold no slot object to point at.
    std::memcpy(&slot, bytes.data() + sizeof header + k * sizeof slot, sizeof slot);
    if (slot.pid == 0) {
      continue;  // claimed by a process that ended before it wrote its pid
    }
    ++reading.counted_processes;
    HeapCalls& c = reading.calls;
    const auto add = [&](std::int64_t& total, HeapsweepCountKind kind) {
      total += static_cast<std::int64_t>(slot.calls[kind]);
    };
    add(c.malloc, HEAPSWEEP_COUNT_MALLOC);
    add(c.calloc, HEAPSWEEP_COUNT_CALLOC);
    add(c.realloc, HEAPSWEEP_COUNT_REALLOC);
    add(c.free, HEAPSWEEP_COUNT_FREE);
    add(c.aligned, HEAPSWEEP_COUNT_ALIGNED);
    add(c.cpp_new, HEAPSWEEP_COUNT_NEW);
    add(c.cpp_delete, HEAPSWEEP_COUNT_DELETE);
    c.bytes_asked += slot.bytes;
  }
  return reading;
}

std::string empty_counts() {
  // The zeros matter beyond the header: `claimed` starts at 0, and a pid of 0 marks a slot that no
  // process has filled.
  std::string bytes(HEAPSWEEP_COUNT_FILE_BYTES, '\0');
  HeapsweepCountHeader header{};
  header.magic = HEAPSWEEP_COUNT_MAGIC;
  header.version = HEAPSWEEP_COUNT_VERSION;
  header.capacity = HEAPSWEEP_COUNT_SLOTS;
  std::memcpy(bytes.data(), &header, sizeof header);
  return bytes;
}
