// The changes of a traced child's state, as a descriptor a tracer can poll beside the child's
// pipes and the comparison's interrupts: SIGCHLD is blocked on this thread and read from it.
#ifndef HEAPSWEEP_COMPARE_RUN_CHILD_CHANGES_H
#define HEAPSWEEP_COMPARE_RUN_CHILD_CHANGES_H

#include <csignal>

#include <chrono>
#include <initializer_list>
#include <string>

// What ended a wait for the child.
enum class Woken {
  TO_GO_ON,     // a change of the child's state, output in a pipe, or a failed poll
  INTERRUPTED,  // a signal asked the comparison to stop (interrupting_signal() names it)
  AT_DEADLINE,  // the time allowed is up
};

class ChildChanges {
 public:
  ChildChanges() = default;
  ChildChanges(const ChildChanges&) = delete;
  ChildChanges& operator=(const ChildChanges&) = delete;
  // Closes the descriptor and gives the thread its mask back.
  ~ChildChanges();

  // Blocks SIGCHLD and opens the descriptor; returns why it could not, or "".
  std::string open();

  // Waits for a change of the child's state, something to read in one of `pipes` (-1: none),
  // an interrupt or `deadline`; the changes that woke it are read and dropped.
  [[nodiscard]] Woken wait(std::chrono::steady_clock::time_point deadline,
                           std::initializer_list<int> pipes) const;

 private:
  int descriptor_ = -1;
  sigset_t old_mask_{};
  bool mask_changed_ = false;
};

#endif
