#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/platform.h"
#include "sweep/report.h"

namespace {

// One complete report line through the program's own text stream, to /dev/null. It lies
// outside the timed interval, but it is what the program adds to each size's wall time.
void BM_ReportLine(benchmark::State& state) {
  const int null_device = open("/dev/null", O_WRONLY);
  std::FILE* out = open_text_stream(null_device);
  for (auto _ : state) {
    report_size(out, 1048576);
    report_timing(out, 1048576, 3);
  }
  std::fclose(out);
  close(null_device);
}
BENCHMARK(BM_ReportLine);

}  // namespace
