// One device's work in a run: identify, decide, update, on its own engine on the shared loop.
#include "cli/device_run.h"

#include <asio/post.hpp>

#include "cli/exit_codes.h"
#include "cli/inspect.h"
#include "cli/json_events.h"
#include "cli/run_result.h"
#include "ui/status/status_table.h"

namespace ostrel::cli {
namespace {

constexpr uint8_t kValue2Length = 29;

}  // namespace

DeviceRun::DeviceRun(asio::io_context& io, const FleetSettings& settings,
                     const DeviceTarget& target, FleetOutput& output, TraceWriter* trace, Done done)
    : io_(io),
      settings_(settings),
      target_(target),
      label_(target.Label()),
      output_(output),
      trace_(trace),
      done_(std::move(done)),
      quiet_(io),
      engine_(io, *this, settings.engine) {
  result_.device = label_;
}

EngineJob DeviceRun::Job() const {
  EngineJob job;
  job.part = settings_.part;
  job.firmware_path = settings_.file;
  job.send_size_limit = settings_.send_size_limit;
  job.device_address = target_.address;
  job.device_port = target_.port;
  job.value2_length = kValue2Length;
  job.device_hardware_address = target_.hardware_address;
  return job;
}

void DeviceRun::Start() {
  started_ = std::chrono::steady_clock::now();
  if (Shows()) output_.Started(label_, "");
  KeepAlive();
  WatchForQuiet(last_heard_ + settings_.quiet_limit);
  engine_.Connect(Job());
}

void DeviceRun::Abandon() {
  if (!finished_) Finish(DeviceOutcome::kFailed, kExitInterrupted, OutcomeText(kExitInterrupted));
}

// The engine itself reports a request that went unanswered; this is the last resort for a
// device that goes quiet in a way nothing reports, so that a run always ends. Every report
// and wire frame only notes the time; rather than a cancel and a new wait per frame, one wait
// stays pending and moves on to the latest deadline when it expires.
void DeviceRun::KeepAlive() { last_heard_ = std::chrono::steady_clock::now(); }

void DeviceRun::WatchForQuiet(std::chrono::steady_clock::time_point deadline) {
  quiet_.expires_at(deadline);
  quiet_.async_wait([this](const asio::error_code& error) {
    if (error || finished_) return;
    const auto moved = last_heard_ + settings_.quiet_limit;
    if (std::chrono::steady_clock::now() < moved) {
      WatchForQuiet(moved);
      return;
    }
    Finish(DeviceOutcome::kFailed, kExitSilent, OutcomeText(kExitSilent));
  });
}

void DeviceRun::OnStatus(uint32_t code, const DeviceReport& device) {
  if (finished_) return;
  KeepAlive();
  if (code == Code(Status::kNoFrameQueued)) return;
  if (Shows()) output_.Status(label_, code, OutcomeText(static_cast<int>(code)));
  switch (EffectOf(code, operation_)) {
    case StatusEffect::kGoesOn:
      return;
    case StatusEffect::kFailed:
      Finish(DeviceOutcome::kFailed, static_cast<int>(code), OutcomeText(static_cast<int>(code)));
      return;
    case StatusEffect::kSucceeded:
      break;
  }
  if (operation_ == Operation::kUpdate) {
    Finish(DeviceOutcome::kCompleted, static_cast<int>(code), OutcomeText(static_cast<int>(code)));
  } else {
    Identified(device);
  }
}

void DeviceRun::Identified(const DeviceReport& device) {
  result_.name = device.name.value_or("");
  result_.version_before = device.version.value_or("");
  std::vector<uint8_t> value2 = device.value2;
  // The dialog ends value 2 with a zero byte where the device's text ends.
  if (!value2.empty()) value2.back() = 0;
  output_.Identified(label_, result_.name, result_.version_before, value2);

  const int connected = static_cast<int>(kStatusConnectionResult);
  if (settings_.mode == RunMode::kScan) {
    Finish(DeviceOutcome::kCompleted, connected, OutcomeText(connected));
    return;
  }
  if (!DeviceMatches(settings_.ignored_model, device.name)) {
    Finish(DeviceOutcome::kFailed, kExitMismatch, OutcomeText(kExitMismatch));
    return;
  }
  if (settings_.mode == RunMode::kIdentify) {
    Finish(DeviceOutcome::kCompleted, connected, OutcomeText(connected));
    return;
  }
  if (settings_.skip_current && ShowsSameVersion(result_.version_before, settings_.image_version)) {
    Finish(DeviceOutcome::kSkipped, 0, "already runs version " + result_.version_before);
    return;
  }
  if (settings_.dry_run) {
    const auto plan =
        PlanTransfer(settings_.file, settings_.part, settings_.send_size_limit, device.name);
    if (!plan) {
      Finish(DeviceOutcome::kFailed, kExitFileRefused, OutcomeText(kExitFileRefused));
      return;
    }
    Finish(DeviceOutcome::kCompleted, connected, "dry run: would send " + DescribePlan(*plan));
    return;
  }
  operation_ = Operation::kUpdate;
  output_.Started(label_, PartName(settings_.part));
  // Not from inside the engine's own report.
  asio::post(io_, [this] {
    if (!finished_) engine_.Update(Job());
  });
}

void DeviceRun::OnProgress(const TransferProgress& progress) {
  if (finished_) return;
  KeepAlive();
  if (Shows()) {
    output_.Progress(label_, progress.position, progress.bytes_sent, progress.bytes_total);
  }
}

void DeviceRun::OnStatusText(std::string_view) {
  if (!finished_) KeepAlive();
}

void DeviceRun::OnWireFrame(WireDirection direction, std::span<const uint8_t> frame) {
  if (direction == WireDirection::kReceived) answered_ = true;
  if (trace_ != nullptr) {
    trace_->Write(
        label_,
        direction == WireDirection::kSent ? TraceDirection::kSent : TraceDirection::kReceived,
        frame);
  }
  if (!finished_) KeepAlive();
}

// A failed request may leave the engine waiting for a late reply; the device is given up
// here, and nothing more goes to it.
void DeviceRun::Finish(DeviceOutcome outcome, int status, std::string text) {
  finished_ = true;
  quiet_.cancel();
  result_.outcome = outcome;
  result_.status = status;
  result_.text = std::move(text);
  result_.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  if (Shows() || answered_) output_.Result(result_);
  asio::post(io_, [this] {
    engine_.Close();
    done_();
  });
}

}  // namespace ostrel::cli
