#ifndef HEAPSWEEP_TESTS_SUPPORT_ENVIRONMENT_H
#define HEAPSWEEP_TESTS_SUPPORT_ENVIRONMENT_H

#include <optional>
#include <string>

// Sets TZ for the life of the object and makes the C library's zone rules follow it; restores
// the earlier value on the way out.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::string& zone);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> previous_;
};

#endif
