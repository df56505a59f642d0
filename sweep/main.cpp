#include "platform/platform.h"
#include "sweep/sweep.h"
#include "sweep/system_parts.h"
#include "timing/clock.h"

namespace {

// Runs before main, like the C runtime's own start-up: standard output is made ready first and
// the clock snapshot is taken last, so that the first reading counts only what start-up spent
// after it.
struct StartUp {
  StartUp() {
    prepare_standard_output();
    take_clock_start();
  }
};
const StartUp start_up;

}  // namespace

int main(int /*argc*/, char** /*argv*/) {
  SystemParts parts;
  run_sweep(parts);
  return 0;
}
