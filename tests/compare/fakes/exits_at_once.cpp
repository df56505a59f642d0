// A program of the build's own class that ends at once with status 0: what a heap's helper
// process starts in the explaining run's tests, with the run's preloaded libraries.
int main() {
  return 0;
}
