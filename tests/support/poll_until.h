// A wait for what nothing announces (a file another process writes, a count a server keeps,
// a socket another process opens): the condition is looked at again every few milliseconds
// until it holds. The limit only guards against a hang.
#pragma once

#include <chrono>
#include <thread>

namespace ostrel::support {

// Whether `condition` held within `limit`; it is looked at once more when the limit has
// passed, so that what came during the last pause counts.
template <typename Condition>
bool PollUntil(Condition&& condition, std::chrono::milliseconds limit,
               std::chrono::milliseconds every = std::chrono::milliseconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(every);
  }
  return true;
}

}  // namespace ostrel::support
