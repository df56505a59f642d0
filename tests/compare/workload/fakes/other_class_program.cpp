// A program of the ELF class this build is not (32-bit in a 64-bit build): the loader leaves out
// every preloaded library of the other class, the heap and the witness among them.
int main() {
  return 0;
}
