// One device's work in a run: identify, decide, update, on its own engine on the shared loop.
#include "fleet/device_run.h"

#include <asio/post.hpp>

#include "fleet/image_inspection.h"
#include "fleet/outcome_text.h"
#include "fleet/versions.h"
#include "image/device_models.h"

namespace ostrel {
namespace {

constexpr uint8_t kValue2Length = 29;

}  // namespace

std::shared_ptr<const TransferPlan> PlanCache::For(const FirmwareImage& image, uint8_t part,
                                                   const std::optional<std::string>& device_name) {
  Key key{part, device_name};
  const auto found = plans_.find(key);
  if (found != plans_.end()) return found->second;
  auto plan = PlanTransfer(image.bytes, part, device_name);
  auto shared = plan ? std::make_shared<const TransferPlan>(std::move(*plan)) : nullptr;
  plans_.emplace(std::move(key), shared);
  return shared;
}

DeviceRun::DeviceRun(asio::io_context& io, const FleetSettings& settings, PlanCache& plans,
                     const DeviceTarget& target, FleetObserver& observer, WireTap* tap, Done done)
    : io_(io),
      settings_(settings),
      plans_(plans),
      target_(target),
      label_(target.Label()),
      observer_(observer),
      tap_(tap),
      done_(std::move(done)),
      engine_(io, *this, settings.engine) {
  result_.device = label_;
}

EngineJob DeviceRun::Job() const {
  EngineJob job;
  job.part = settings_.part;
  job.image = settings_.image;
  job.plan = plan_;
  job.device_address = target_.address;
  job.device_port = target_.port;
  job.value2_length = kValue2Length;
  job.device_hardware_address = target_.hardware_address;
  return job;
}

void DeviceRun::Start() {
  started_ = std::chrono::steady_clock::now();
  if (Shows()) observer_.Started(label_, "");
  engine_.Connect(Job());
}

void DeviceRun::Abandon() {
  if (!finished_) Finish(DeviceOutcome::kFailed, kOutcomeInterrupted);
}

void DeviceRun::OnStatus(Status status, const DeviceReport&) {
  if (finished_ || !Shows()) return;
  observer_.Status(label_, Code(status),
                   OutcomeText(static_cast<int>(Code(status)), settings_.language));
}

// The engine ends every operation itself, a device that falls silent included: its reply
// timer always runs while an answer is awaited.
void DeviceRun::OnFinished(const OperationOutcome& outcome, const DeviceReport& device) {
  if (finished_) return;
  const int status = static_cast<int>(Code(outcome.status));
  if (!outcome.completed) {
    Finish(DeviceOutcome::kFailed, status);
  } else if (outcome.operation == Operation::kUpdate) {
    Finish(DeviceOutcome::kCompleted, status);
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
  result_.value2 = value2;
  observer_.Identified(label_, result_.name, result_.version_before, value2);

  const int connected = static_cast<int>(Code(Status::kConnected));
  if (settings_.mode == RunMode::kScan) {
    Finish(DeviceOutcome::kCompleted, connected);
    return;
  }
  if (!DeviceMatches(settings_.ignored_model, device.name)) {
    Finish(DeviceOutcome::kFailed, kOutcomeMismatch);
    return;
  }
  if (settings_.mode == RunMode::kIdentify) {
    Finish(DeviceOutcome::kCompleted, connected);
    return;
  }
  if (settings_.skip_current &&
      ShowsSameVersion(result_.version_before, settings_.image->info.version_text)) {
    Finish(DeviceOutcome::kSkipped, 0, "already runs version " + result_.version_before);
    return;
  }
  // The piece layout follows the model this very identification reported.
  plan_ = plans_.For(*settings_.image, settings_.part, device.name);
  if (!plan_) {
    Finish(DeviceOutcome::kFailed, kOutcomeFileRefused);
    return;
  }
  if (settings_.dry_run) {
    Finish(DeviceOutcome::kCompleted, connected, "dry run: would send " + DescribePlan(*plan_));
    return;
  }
  observer_.Started(label_, PartName(settings_.part));
  // Not from inside the engine's own report.
  asio::post(io_, [this] {
    if (!finished_) engine_.Update(Job());
  });
}

void DeviceRun::OnProgress(const TransferProgress& progress) {
  if (finished_ || !Shows()) return;
  observer_.Progress(label_, progress.position, progress.bytes_sent, progress.bytes_total);
}

void DeviceRun::OnWireFrame(WireDirection direction, std::span<const uint8_t> frame) {
  if (direction == WireDirection::kReceived) answered_ = true;
  if (tap_ != nullptr) tap_->Frame(label_, direction, frame);
}

void DeviceRun::Finish(DeviceOutcome outcome, int status) {
  Finish(outcome, status, OutcomeText(status, settings_.language));
}

// A failed request may leave the engine waiting for a late reply; the device is given up
// here, and nothing more goes to it.
void DeviceRun::Finish(DeviceOutcome outcome, int status, std::string text) {
  finished_ = true;
  result_.outcome = outcome;
  result_.status = status;
  result_.text = std::move(text);
  result_.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  if (Shows() || answered_) observer_.Result(result_);
  asio::post(io_, [this] {
    engine_.Close();
    done_();
  });
}

}  // namespace ostrel
