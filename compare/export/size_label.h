// Block sizes as people write them: "1 B", "512 KiB", "4 MiB", "2 GiB".
#ifndef HEAPSWEEP_COMPARE_EXPORT_SIZE_LABEL_H
#define HEAPSWEEP_COMPARE_EXPORT_SIZE_LABEL_H

#include <cstdint>
#include <string>

std::string size_label(std::uint64_t block_size);

#endif
