// A request to end (SIGTERM) or the operator's Ctrl+C for a program whose own event loop is not
// Asio's, such as a desktop window's.
#pragma once

#include <functional>
#include <memory>

namespace ostrel {

// Calls `on_signal` on a thread of its own each time one of the signals arrives; the caller
// passes it on to its own thread. No call runs after the watch has ended. One watch at a time;
// with its end the signals take their default effect again.
class TerminationWatch {
 public:
  explicit TerminationWatch(std::function<void()> on_signal);
  ~TerminationWatch();
  TerminationWatch(const TerminationWatch&) = delete;
  TerminationWatch& operator=(const TerminationWatch&) = delete;

 private:
  struct Loop;
  std::unique_ptr<Loop> loop_;
};

}  // namespace ostrel
