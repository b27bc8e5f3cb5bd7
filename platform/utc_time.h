// A moment in time as a calendar date and clock time in UTC, thread-safe on every system.
#pragma once

#include <ctime>

namespace ostrel {

std::tm UtcCalendarTime(std::time_t seconds);

}  // namespace ostrel
