// An event loop and the one thread that runs it, for simulated devices.
#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <thread>

namespace ostrel {

class LoopThread {
 public:
  LoopThread();
  ~LoopThread();  // finishes
  LoopThread(const LoopThread&) = delete;
  LoopThread& operator=(const LoopThread&) = delete;

  asio::io_context& Context() { return io_; }
  // Starts the thread; what was posted before runs first.
  void Start();
  bool Running() const { return thread_.joinable(); }
  // Lets the loop run dry and joins the thread: whatever uses the loop must have been closed,
  // so that no handler waits on.
  void Finish();

 private:
  asio::io_context io_{1};
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread thread_;
};

}  // namespace ostrel
