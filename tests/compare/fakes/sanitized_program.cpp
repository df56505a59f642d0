// A program built with AddressSanitizer, which heapsweep-compare must refuse to run under
// another heap.
int main() {
  return 0;
}
