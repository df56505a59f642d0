// A program whose peak resident size is known: it touches every page of a block of the size its
// argument gives in MiB (64 without one) and exits 0.
#include <cstddef>
#include <cstdlib>

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  const std::size_t size = mib << 20U;
  auto* const block = static_cast<volatile char*>(std::malloc(size));  // writes the compiler keeps
  if (block == nullptr) {
    return 1;
  }
  for (std::size_t at = 0; at < size; at += 4096) {
    block[at] = 1;
  }
  // The pages stay in the peak that the kernel keeps, whatever free gives back.
  std::free(const_cast<char*>(block));
  return 0;
}
