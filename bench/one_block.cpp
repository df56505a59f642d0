// A program that takes one block from the heap and gives it back: what starting a program under
// a heap costs at least, the heap's own start-up included (bench/capped_run.cpp).
#include <cstdlib>

int main() {
  void* volatile block = std::malloc(1);
  std::free(block);
  return 0;
}
