/*
 * Changes the process-wide TZ variable and makes the C library reread it, once on construction and
 * again on destruction.
 */
#include "tests/support/environment.h"

#include <cstdlib>
#include <ctime>

namespace {

void set_time_zone(const std::optional<std::string>& zone) {
#ifdef _WIN32
  _putenv_s("TZ", zone ? zone->c_str() : "");
  _tzset();
#else
  if (zone) {
    setenv("TZ", zone->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
#endif
}

}  // namespace

ScopedTimeZone::ScopedTimeZone(const std::string& zone) {
  // An unset TZ leaves previous_ empty, so the destructor unsets it again.
  if (const char* previous = std::getenv("TZ")) {
    previous_ = previous;
  }
  set_time_zone(zone);
}

ScopedTimeZone::~ScopedTimeZone() {
  set_time_zone(previous_);
}
