// The probe's stand-in for the program's own clock query: bound into the program's relocation
// slots for clock_gettime (and __clock_gettime64 on a 32-bit build), it calls what each slot
// would have reached and keeps each value the program received in a file of the run's folder,
// mapped and touched before the program starts, so that the readings of a killed run survive.
#ifndef HEAPSWEEP_COMPARE_PROBE_PROBE_CLOCK_H
#define HEAPSWEEP_COMPARE_PROBE_PROBE_CLOCK_H

#include "compare/probe/probe_parts.h"

namespace probe {

// Binds the program's clock slots and adds "readings FILE" (its name in the run's folder) or
// "readings none CAUSE" to `line`.
void start_readings(const MainProgram& program, Text& line);

}  // namespace probe

#endif
