// SIGTERM and SIGINT turned into a call on the user-interface thread.
#pragma once

#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace ostrel {

// A self-pipe: the handler only writes a byte, and the event loop runs `on_signal` in peace.
// One instance at a time; the previous handlers come back with its end.
class TerminationSignals {
 public:
  explicit TerminationSignals(std::function<void()> on_signal);
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  std::function<void()> on_signal_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace ostrel
