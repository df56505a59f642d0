// The record the witness leaves for each program image it is loaded into, shared by the witness
// and the companion that reads it: NUL-ended fields, so that no path can be mistaken for the
// next field, and a last field that only a record written whole ends with.
#ifndef HEAPSWEEP_COMPARE_WORKLOAD_WITNESS_WITNESS_FORMAT_H
#define HEAPSWEEP_COMPARE_WORKLOAD_WITNESS_WITNESS_FORMAT_H

// The variable that names the run's folder of records; the witness writes nothing without it.
#define HEAPSWEEP_WITNESS_DIR_VARIABLE "HEAPSWEEP_WITNESS_DIR"

// MAGIC, PID, PPID, PROGRAM (/proc/self/exe), OBJECT (what serves the program's malloc), HOW
// ("slot": the program's own relocation slot for malloc; "lookup": the loader's global lookup,
// for a program that calls no malloc through a slot of its own or whose slot is not bound
// yet; "behind-plt": past the PLT entry that a program built without position independence
// gives as malloc's address, the first object after it that defines one), then END.
#define HEAPSWEEP_WITNESS_MAGIC "heapsweep-witness-1"
#define HEAPSWEEP_WITNESS_END "end"

// A record file is named PID.IMAGE: IMAGE counts the programs one process exec'd, from 0.

#endif
