// Running, finishing and stopping an event loop on its own thread.
#include "link/io_thread.h"

namespace ostrel {

IoThread::IoThread() : work_(asio::make_work_guard(io_)), thread_([this] { io_.run(); }) {}

IoThread::~IoThread() {
  work_.reset();
  io_.stop();
  if (thread_.joinable()) thread_.join();
}

void IoThread::Finish() {
  work_.reset();
  if (thread_.joinable()) thread_.join();
}

}  // namespace ostrel
