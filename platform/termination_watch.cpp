// SIGTERM and SIGINT waited for on a small Asio loop of their own, so that no front end needs a
// self-pipe or a signal handler of its own.
#include "platform/termination_watch.h"

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/signal_set.hpp>
#include <csignal>
#include <thread>
#include <utility>

namespace ostrel {

struct TerminationWatch::Loop {
  explicit Loop(std::function<void()> on_signal_in)
      : on_signal(std::move(on_signal_in)), signals(context, SIGTERM, SIGINT) {}

  void Wait() {
    signals.async_wait([this](const std::error_code& error, int) {
      if (error) return;  // cancelled: the watch is ending
      on_signal();
      Wait();
    });
  }

  std::function<void()> on_signal;
  asio::io_context context;
  asio::signal_set signals;
  std::thread thread;
};

TerminationWatch::TerminationWatch(std::function<void()> on_signal)
    : loop_(std::make_unique<Loop>(std::move(on_signal))) {
  // The signals are caught from here on; one that comes before the thread runs waits for it.
  loop_->Wait();
  loop_->thread = std::thread([loop = loop_.get()] { loop->context.run(); });
}

TerminationWatch::~TerminationWatch() {
  asio::post(loop_->context, [loop = loop_.get()] { loop->signals.cancel(); });
  loop_->thread.join();
}

}  // namespace ostrel
