// Writes simulated heapsweep reports for the companion's own calibration: RUNS reports per heap
// name, each a full sweep whose cycle of s bytes takes s / 2^20 ticks times the heap's factor,
// with a 5% spread per run, read as floor(phase + d) whole ticks like a real run; every line
// printed by the program's own report code, so that the companion reads them as it reads any.
//   synthetic_reports DIR SEED RUNS NAME=FACTOR...
#include <stdio.h>  // open_memstream
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "sweep/report.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s DIR SEED RUNS NAME=FACTOR...\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  std::mt19937_64 random(std::strtoull(argv[2], nullptr, 10));
  const int runs = std::atoi(argv[3]);
  std::normal_distribution<double> noise(0, 0.05);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int run = 1; run <= runs; ++run) {
    for (int a = 4; a < argc; ++a) {
      const std::string source = argv[a];
      const std::string name = source.substr(0, source.find('='));
      const double factor = std::strtod(source.c_str() + name.size() + 1, nullptr);
      const std::string path = dir + "/" + name + "-" + std::to_string(run) + ".txt";
      // The report code writes LF; the program's text stream makes it CR LF, as here.
      char* text = nullptr;
      std::size_t length = 0;
      std::FILE* out = open_memstream(&text, &length);
      if (out == nullptr) {
        std::perror("open_memstream");
        return 1;
      }
      for (int k = 0; k <= 31; ++k) {
        const std::uint32_t size = std::uint32_t{1} << k;
        const double d = static_cast<double>(size) / 1048576.0 * factor * (1 + noise(random));
        const auto ticks = static_cast<std::int32_t>(std::floor(unit(random) + std::max(0.0, d)));
        report_size(out, size);
        report_timing(out, size, ticks);
      }
      std::fclose(out);
      std::string lines;
      for (std::size_t i = 0; i < length; ++i) {
        lines += text[i] == '\n' ? "\r\n" : std::string(1, text[i]);
      }
      std::free(text);
      std::FILE* file = std::fopen(path.c_str(), "wbx");  // never over an existing file
      if (file == nullptr || std::fwrite(lines.data(), 1, lines.size(), file) != lines.size() ||
          std::fclose(file) != 0) {
        std::perror(path.c_str());
        return 1;
      }
    }
  }
  return 0;
}
