// The one I/O thread of a process: runs the event loop that every engine shares.
#include "controller/io_thread.h"

namespace ostrel {

IoThread::IoThread() : work_(asio::make_work_guard(io_)), thread_([this] { io_.run(); }) {}

IoThread::~IoThread() {
  work_.reset();
  io_.stop();
  thread_.join();
}

}  // namespace ostrel
