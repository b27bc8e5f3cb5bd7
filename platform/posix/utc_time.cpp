// A moment in time as a calendar date and clock time in UTC.
#include "platform/utc_time.h"

namespace ostrel {

std::tm UtcCalendarTime(std::time_t seconds) {
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  return utc;
}

}  // namespace ostrel
