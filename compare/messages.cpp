#include "compare/messages.h"

#include <iostream>

void say(const std::string& message) {
  std::cerr << "heapsweep-compare: " << message << "\n" << std::flush;
}
