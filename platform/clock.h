#pragma once

#include <cstdint>

namespace Platform {

struct TIMEOFDAY {
  int HOURS, MINUTES, SECONDS, HUNDREDTHS;
};

// The local time of day from the system clock.
TIMEOFDAY GETTIME();

}  // namespace Platform
