// One device's work in a run: identify, decide, update, verify, on its own engine on the
// shared loop. The checks that decide whether its update is written are in device_checks.cpp.
#include "fleet/device_run.h"

#include <algorithm>
#include <asio/post.hpp>

#include "fleet/device_text.h"
#include "fleet/image_inspection.h"
#include "fleet/outcome_text.h"
#include "fleet/run_texts.h"
#include "fleet/versions.h"
#include "image/device_models.h"
#include "platform/joined_text.h"

namespace ostrel {
namespace {

constexpr uint8_t kValue2Length = 29;
// The pause doubles per retry; beyond this many doublings it stays, so it never overflows.
constexpr int kMaxPauseDoublings = 10;

DeviceWarning LenientWarning(const LenientReply& reply) {
  const std::string request(RowOf(reply.request).name);
  switch (reply.reason) {
    case LenientReason::kNoPacket:
      return {WarningCause::kNoReadablePacket, request, {}};
    case LenientReason::kUnknownCommand:
      break;
  }
  return {WarningCause::kUnknownCommand, request, std::to_string(reply.command_id)};
}

}  // namespace

bool IsConnectionFailure(Status status) {
  return status == Status::kConnectFailed ||
         std::ranges::any_of(kRequestTable,
                             [status](const RequestRow& row) { return row.not_sent == status; });
}

std::shared_ptr<const TransferPlan> PlanCache::For(const FirmwareImage& image, FirmwarePart part,
                                                   const std::optional<std::string>& device_name) {
  Key key{&image, part, device_name};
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
      image_(settings.image),
      pause_(io),
      engine_(io, *this, settings.engine) {
  result_.device = label_;
}

EngineJob DeviceRun::Job() const {
  EngineJob job;
  job.part = settings_.part;
  job.image = image_;
  job.plan = plan_;
  job.device_address = target_.address;
  job.device_port = target_.port;
  job.value2_length = kValue2Length;
  job.device_hardware_address = target_.hardware_address.value_or(settings_.hardware_address);
  return job;
}

void DeviceRun::Start() {
  started_ = std::chrono::steady_clock::now();
  if (Shows()) observer_.On(fleet_event::Started{label_, std::nullopt});
  Begin();
}

void DeviceRun::Begin() {
  if (phase_ == Phase::kUpdate) {
    engine_.Update(Job());
  } else {
    engine_.Connect(Job());
  }
}

void DeviceRun::Abandon() {
  if (finished_) return;
  // The image is in the device by then; only the check of it is given up.
  if (phase_ == Phase::kVerify) {
    NotVerified({WarningCause::kNotAskedAgain, {}, {}});
    return;
  }
  if (phase_ == Phase::kUpdate) {
    const EngineState state = engine_.State();
    LeftBehind(state.changeover_sent, state.pieces_written, state.pieces_total);
  }
  Finish(DeviceOutcome::kFailed, RunOutcome::kInterrupted);
}

void DeviceRun::StopRetrying() {
  stop_retrying_ = true;
  if (!finished_ && retry_after_) Failed(*retry_after_);
}

void DeviceRun::OnStatus(Status status, const DeviceReport&) {
  if (finished_ || !Shows()) return;
  observer_.On(fleet_event::StatusReport{label_, status, OutcomeText(status, settings_.language)});
}

// The engine ends every operation itself, a device that falls silent included: its reply
// timer always runs while an answer is awaited.
void DeviceRun::OnFinished(const OperationOutcome& outcome, const DeviceReport& device) {
  if (finished_) return;
  if (!outcome.completed) {
    if (MayRetry(outcome)) {
      Retry(outcome);
    } else if (phase_ == Phase::kVerify) {
      NotVerified({WarningCause::kNotIdentifiedAgain,
                   std::to_string(OutcomeNumber(outcome.status)),
                   {},
                   outcome.connection_failure});
    } else {
      not_tried_ = outcome.status == Status::kConnectFailed;
      Failed(outcome);
    }
    return;
  }
  switch (phase_) {
    case Phase::kIdentify:
      Identified(device);
      break;
    case Phase::kUpdate:
      Updated();
      break;
    case Phase::kVerify:
      Verified(device);
      break;
  }
}

// Only what cannot have changed the device: once the changeover went out it may be in its
// update mode, and the operator decides what happens to it. A device that answered out of
// turn would only do so again.
bool DeviceRun::MayRetry(const OperationOutcome& outcome) const {
  return settings_.mode != RunMode::kScan && !stop_retrying_ &&
         retries_in_phase_ < settings_.retries && !outcome.changeover_sent &&
         outcome.connection_failure != ConnectionFailure::kProtocolFault &&
         IsConnectionFailure(outcome.status);
}

void DeviceRun::Retry(const OperationOutcome& outcome) {
  const auto pause = settings_.retry_pause * (1 << std::min(retries_in_phase_, kMaxPauseDoublings));
  ++retries_in_phase_;
  ++result_.retries;
  retry_after_ = outcome;
  if (Shows()) {
    const RetryNote retry{retries_in_phase_,
                          settings_.retries,
                          pause,
                          outcome.status,
                          OutcomeText(outcome.status, settings_.language),
                          outcome.connection_failure};
    observer_.On(fleet_event::Retry{label_, retry});
  }
  // The failed try may still wait for a late reply; nothing of it is wanted any more.
  asio::post(io_, [this] {
    if (!finished_) engine_.Close();
  });
  pause_.expires_after(pause);
  // The timer goes with this object; a wait it cancels touches nothing.
  pause_.async_wait([this](const std::error_code& error) {
    if (error || finished_) return;
    retry_after_.reset();
    Begin();
  });
}

void DeviceRun::Identified(const DeviceReport& device) {
  result_.name = device.name.value_or("");
  result_.version_before = device.version.value_or("");
  result_.name_raw = device.name_raw.value_or("");
  result_.version_raw = device.version_raw.value_or("");
  std::vector<uint8_t> value2 = device.value2;
  // The dialog ends value 2 with a zero byte where the device's text ends.
  if (!value2.empty()) value2.back() = 0;
  result_.value2 = value2;
  observer_.On(fleet_event::Identified{label_, result_.name, result_.version_before, value2,
                                       result_.name_raw, result_.version_raw});

  if (settings_.mode == RunMode::kScan) {
    Finish(DeviceOutcome::kCompleted, Status::kConnected);
    return;
  }
  if (!DeviceMatches(settings_.ignored_model, device.name)) {
    Finish(DeviceOutcome::kFailed, RunOutcome::kMismatch);
    return;
  }
  if (settings_.mode == RunMode::kIdentify) {
    Finish(DeviceOutcome::kCompleted, Status::kConnected);
    return;
  }
  if (!FileChosen() || !ProductFits()) return;
  if (settings_.skip_current &&
      ShowsSameVersion(result_.version_before, image_->info.version_text)) {
    result_.skip_cause = SkipCause::kAlreadyCurrent;
    result_.skip_subject = Latin1ToUtf8(result_.version_before);
    Finish(DeviceOutcome::kSkipped, {},
           SkipText(result_.skip_cause, result_.skip_subject, settings_.language));
    return;
  }
  if (!VersionGoesForward()) return;
  // The piece layout follows the model this very identification reported.
  // An update of no part has none.
  plan_ = settings_.part ? plans_.For(*image_, *settings_.part, device.name) : nullptr;
  if (!plan_) {
    Finish(DeviceOutcome::kFailed, RunOutcome::kFileRefused);
    return;
  }
  if (settings_.dry_run) {
    Finish(DeviceOutcome::kCompleted, Status::kConnected,
           "dry run: would send " + DescribePlan(*plan_));
    return;
  }
  observer_.On(fleet_event::Started{label_, settings_.part});
  phase_ = Phase::kUpdate;
  retries_in_phase_ = 0;
  // Not from inside the engine's own report.
  asio::post(io_, [this] {
    if (!finished_) Begin();
  });
}

void DeviceRun::Updated() {
  if (!settings_.verify) {
    Finish(DeviceOutcome::kCompleted, Status::kUpdated);
    return;
  }
  // A device may take a while to start the new firmware; it is asked once that has passed.
  result_.verify_asked = true;
  phase_ = Phase::kVerify;
  observer_.On(fleet_event::Verifying{label_, settings_.verify_delay});
  retries_in_phase_ = 0;
  pause_.expires_after(settings_.verify_delay);
  pause_.async_wait([this](const std::error_code& error) {
    if (error || finished_) return;
    observer_.On(fleet_event::Started{label_, std::nullopt});
    Begin();
  });
}

void DeviceRun::Verified(const DeviceReport& device) {
  result_.version_after = device.version.value_or("");
  result_.verified = ShowsSameVersion(*result_.version_after, image_->info.version_text);
  if (result_.verified) {
    Finish(DeviceOutcome::kCompleted, Status::kUpdated);
    return;
  }
  NotVerified({WarningCause::kNotVerified, Latin1ToUtf8(*result_.version_after),
               Latin1ToUtf8(image_->info.version_text)});
}

// The image went in; whether the device runs it yet is a warning, or with strict replies a
// failure of its own.
void DeviceRun::NotVerified(DeviceWarning warning) {
  Warn(std::move(warning));
  if (settings_.engine.strict_replies) {
    Finish(DeviceOutcome::kFailed, RunOutcome::kNotVerified);
  } else {
    Finish(DeviceOutcome::kCompleted, Status::kUpdated);
  }
}

void DeviceRun::OnLenientReply(const LenientReply& reply) {
  if (!finished_) Warn(LenientWarning(reply));
}

void DeviceRun::Warn(DeviceWarning warning) {
  std::string text = WarningText(warning, settings_.language);
  if (Shows()) observer_.On(fleet_event::Warning{label_, warning, text});
  result_.warnings.push_back(std::move(text));
  result_.warning_causes.push_back(std::move(warning));
}

// An identification moves no image: its bar's reset says nothing to a reader of the run.
void DeviceRun::OnProgress(const TransferProgress& progress) {
  if (finished_ || !Shows() || phase_ != Phase::kUpdate) return;
  observer_.On(
      fleet_event::Progress{label_, progress.position, progress.bytes_sent, progress.bytes_total});
}

void DeviceRun::OnWireFrame(WireDirection direction, std::span<const uint8_t> frame) {
  if (direction == WireDirection::kReceived) answered_ = true;
  if (tap_ != nullptr) tap_->Frame(label_, direction, frame);
}

// The numbered status stays what the dialog would show; why the connection failed goes beside
// it.
void DeviceRun::Failed(const OperationOutcome& outcome) {
  result_.reason = outcome.connection_failure;
  result_.frames_acknowledged = outcome.frames_acknowledged;
  result_.error = outcome.system_error ? outcome.system_error.message() : "";
  result_.hint = HintFor(outcome.status);
  // An address that took the connection and said nothing is no device, yet no empty address.
  silent_ = outcome.connection_made && !answered_;
  if (phase_ == Phase::kUpdate) {
    LeftBehind(outcome.changeover_sent, outcome.pieces_written, outcome.pieces_total);
  }
  Finish(DeviceOutcome::kFailed, outcome.status);
}

// A device refuses to open the pathway for a hardware address other than its own, and the
// status text never says that the address is what to look at.
std::string DeviceRun::HintFor(Status status) const {
  if (status != Status::kOpenPathwayFailed) return {};
  return target_.hardware_address
             ? "check the MAC the device list gives it against the device's own hardware address"
             : JoinText({"check MACaddress in ", settings_.settings_file,
                         " against the device's own hardware address"});
}

// Once the changeover has gone out, an update that did not complete leaves the device in its
// update mode with part of an image; only running the update again brings it back.
void DeviceRun::LeftBehind(bool changeover_sent, int pieces_written, int pieces_total) {
  result_.left_in_update_mode = changeover_sent;
  result_.pieces_written = pieces_written;
  result_.pieces_total = pieces_total;
}

void DeviceRun::Finish(DeviceOutcome outcome, ResultStatus status) {
  if (not_tried_) {
    Finish(outcome, status, "not tried: the system gave no connection (too many open files?)");
    return;
  }
  Finish(outcome, status, OutcomeText(status, settings_.language));
}

// A failed request may leave the engine waiting for a late reply; the device is given up
// here, and nothing more goes to it.
void DeviceRun::Finish(DeviceOutcome outcome, ResultStatus status, std::string text) {
  finished_ = true;
  pause_.cancel();
  result_.outcome = outcome;
  result_.status = status;
  result_.text = std::move(text);
  result_.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  if (Shows() || answered_ || not_tried_) {
    observer_.On(fleet_event::Result{result_});
  } else if (silent_) {
    observer_.On(fleet_event::NoAnswer{label_, result_.reason});
  }
  asio::post(io_, [this] {
    engine_.Close();
    done_();
  });
}

}  // namespace ostrel
