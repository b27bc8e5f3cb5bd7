// Running and finishing the simulator's event loop.
#include "sim/loop_thread.h"

namespace ostrel {

LoopThread::LoopThread() : work_(asio::make_work_guard(io_)) {}

LoopThread::~LoopThread() { Finish(); }

void LoopThread::Start() {
  if (!thread_.joinable()) {
    thread_ = std::thread([this] { io_.run(); });
  }
}

void LoopThread::Finish() {
  work_.reset();
  if (thread_.joinable()) {
    thread_.join();
  }
}

}  // namespace ostrel
