// The one shape of heapsweep-compare's messages on standard error:
// "heapsweep-compare: SUBJECT: CAUSE", the subject a run, a heap, a file or an option.
#ifndef HEAPSWEEP_COMPARE_MESSAGES_H
#define HEAPSWEEP_COMPARE_MESSAGES_H

#include <string>

void say(const std::string& message);

#endif
