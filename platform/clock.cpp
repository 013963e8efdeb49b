/*
 * Converts the system clock's time to local time.
 */
#include "platform/clock.h"

#include <ctime>
#include <sys/time.h>

namespace Platform {

TIMEOFDAY GETTIME() {
  struct timeval tv {};
  ::gettimeofday(&tv, nullptr);
  std::time_t secs = tv.tv_sec;
  struct tm parts {};
  ::localtime_r(&secs, &parts);
  // The division truncates: 987654 microseconds give 98 hundredths.
  return TIMEOFDAY{parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(tv.tv_usec / 10000)};
}

}  // namespace Platform
