// An event loop and the one thread that runs it: the I/O thread of a front end, and the loop
// that simulated devices are served on.
#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <thread>

namespace ostrel {

class IoThread {
 public:
  // The thread runs from here on; what is posted before it gets going runs first.
  IoThread();
  // Stops the loop where it is and joins the thread, unless Finish() came first: whatever
  // still uses the loop must have been closed, as nothing pending runs after this.
  ~IoThread();
  IoThread(const IoThread&) = delete;
  IoThread& operator=(const IoThread&) = delete;

  asio::io_context& Context() { return io_; }
  // Lets the loop run dry and joins the thread, so the handlers of what was just closed still
  // run; whatever uses the loop must have been closed, or this waits on it.
  void Finish();

 private:
  asio::io_context io_{1};
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread thread_;
};

}  // namespace ostrel
