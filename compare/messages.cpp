/*
 * Writes prefixed messages to standard error, first clearing the registered progress line, which
 * is borrowed and must outlive its registration.
 */
#include "compare/messages.h"

#include <iostream>

#include "compare/output/progress.h"

namespace {

Progress* shown_progress = nullptr;

}  // namespace

void show_progress_on(Progress* progress) {
  shown_progress = progress;
}

void say(const std::string& message) {
  if (shown_progress != nullptr) {
    clear_progress(*shown_progress);
  }
  std::cerr << "heapsweep-compare: " << message << "\n" << std::flush;
}
