// The engine that owns one device's work: its connection, timers and step machine on the loop.
#include "controller/update_engine.h"

#include <asio/post.hpp>
#include <future>
#include <utility>

#include "controller/engine_core.h"

namespace ostrel {

UpdateEngine::UpdateEngine(asio::io_context& io, EngineEvents& events, EngineOptions options)
    : io_(io), core_(std::make_shared<Core>(io, events, std::move(options))) {
  core_->Attach();
}

UpdateEngine::~UpdateEngine() {
  RunOnLoop([this] {
    core_->Close();
    core_->Detach();
  });
}

void UpdateEngine::Connect(EngineJob job) {
  asio::post(io_, [core = core_, job = std::move(job)]() mutable {
    core->Start(Operation::kConnect, std::move(job));
  });
}

void UpdateEngine::Update(EngineJob job) {
  asio::post(io_, [core = core_, job = std::move(job)]() mutable {
    core->Start(Operation::kUpdate, std::move(job));
  });
}

void UpdateEngine::Close() {
  RunOnLoop([this] { core_->Close(); });
}

EngineState UpdateEngine::State() {
  EngineState state;
  RunOnLoop([this, &state] { state = core_->State(); });
  return state;
}

// Waits for the loop to run `work`, which never waits for the device. On the loop itself, or
// with no loop running, nothing can run concurrently and the work is done at once.
void UpdateEngine::RunOnLoop(const std::function<void()>& work) {
  if (io_.get_executor().running_in_this_thread() || io_.stopped()) {
    work();
    return;
  }
  std::promise<void> ran;
  auto done = ran.get_future();
  asio::post(io_, [&work, &ran] {
    work();
    ran.set_value();
  });
  done.wait();
}

}  // namespace ostrel
