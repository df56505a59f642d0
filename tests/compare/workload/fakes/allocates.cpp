// A program that calls malloc and free once and exits 0. Built in this build's ELF class (the
// programs Debian's are not, in a 32-bit build) and in the other one, into which the loader
// leaves out every preloaded library of this class, the heap and the witness among them.
#include <cstdlib>

int main() {
  void* volatile block = std::malloc(64);  // a call the compiler keeps
  std::free(block);
  return 0;
}
