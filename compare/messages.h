// The one shape of heapsweep-compare's messages on standard error:
// "heapsweep-compare: SUBJECT: CAUSE", the subject a run, a heap, a file or an option.
#ifndef HEAPSWEEP_COMPARE_MESSAGES_H
#define HEAPSWEEP_COMPARE_MESSAGES_H

#include <string>

struct Progress;

void say(const std::string& message);

// The progress line that say() clears before it writes, so that no message lands on it; null
// for none.
void show_progress_on(Progress* progress);

#endif
