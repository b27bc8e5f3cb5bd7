// The connection and what comes back on it: the replies judged, the reply timer, the
// outcome an operation reports.
#include "controller/engine_core.h"

#include "protocol/reply_interpreter.h"

namespace ostrel {

void UpdateEngine::Core::OnLinkConnected() {
  failure_code_ = Status::kOpenPathwayNotSent;
  if (SendRequest(InOnePiece(BuildRequest(RequestId::REQ_OPEN_PATHWAY)),
                  RequestId::REQ_OPEN_PATHWAY) == SendResult::kSent) {
    step_ = Step::STEP_ACQUIRE_CONTROL;
  } else {
    EndOperation(Status::kOpenPathwayNotSent);
  }
}

void UpdateEngine::Core::OnLinkFrame(std::span<const uint8_t> wire_frame) {
  if (events_ != nullptr) events_->OnWireFrame(WireDirection::kReceived, wire_frame);
  if (OutOfTurn(wire_frame)) {
    ProtocolFault();
    return;
  }
  // Between the frames of a long request whatever comes next lets the next frame go.
  if (transfer_) {
    OnAcknowledgement();
    return;
  }
  ReplyVerdict verdict = JudgeFrame(wire_frame, job_.value2_length);
  if (verdict.lenient && awaiting_) {
    if (options_.strict_replies) {
      verdict = RefusalVerdict(RowOf(*awaiting_));
    } else if (events_ != nullptr) {
      events_->OnLenientReply({*awaiting_, *verdict.lenient, verdict.command_id});
    }
  }
  if (verdict.device_name) device_.name = std::move(verdict.device_name);
  if (verdict.device_version) device_.version = std::move(verdict.device_version);
  if (verdict.device_name_raw) device_.name_raw = std::move(verdict.device_name_raw);
  if (verdict.device_version_raw) device_.version_raw = std::move(verdict.device_version_raw);
  if (verdict.value2) device_.value2 = std::move(*verdict.value2);
  if (verdict.close) {
    step_ = Step::STEP_IDLE;
    EndOperation(verdict.status);
    return;
  }
  if (verdict.status) Report(*verdict.status);
  if (!verdict.run_step) return;
  if (!verdict.go_on) step_ = Step::STEP_IDLE;
  if (verdict.go_on && awaiting_ == RequestId::REQ_WRITE_FIRMWARE) ++pieces_written_;
  StopReplyTimer();
  RunStep();
}

// A sound device acknowledges a frame only once it has it, sends one acknowledgement per
// frame, and answers a request only once all of it is in. Whatever does otherwise cannot be
// an answer to what this program sent, however good it looks.
bool UpdateEngine::Core::OutOfTurn(std::span<const uint8_t> wire_frame) const {
  if (!awaiting_) return false;
  if (link_->FrameBeganInRead() <= sent_after_read_) return true;
  const bool acknowledgement = IsAcknowledgement(wire_frame);
  // While frames still go out only acknowledgements may come: a reply would be early.
  if (transfer_) return !acknowledgement;
  // Every frame of a multi-frame request has had its acknowledgement by now.
  return acknowledgement && awaiting_frames_ > 1;
}

// The device is not believed, whatever it said: the operation ends with the failure of the
// request in flight, and nothing more goes to the device.
void UpdateEngine::Core::ProtocolFault() {
  protocol_fault_ = true;
  step_ = Step::STEP_IDLE;
  EndOperation(failure_code_);
}

// Every frame restarts the reply timer. Rather than cancelling and re-arming the system timer
// each time, one wait stays pending and moves on to the latest deadline when it expires.
void UpdateEngine::Core::StartReplyTimer() {
  reply_deadline_ = std::chrono::steady_clock::now() + options_.reply_timeout;
  reply_timer_armed_ = true;
  if (!reply_timer_waiting_) WaitForReplyDeadline();
}

void UpdateEngine::Core::WaitForReplyDeadline() {
  reply_timer_waiting_ = true;
  reply_timer_.expires_at(reply_deadline_);
  reply_timer_.async_wait([self = shared_from_this()](const std::error_code& error) {
    self->reply_timer_waiting_ = false;
    if (!error) {
      self->OnReplyTimer();
    } else if (self->reply_timer_armed_) {
      // Cancelled, then started again before the cancelled wait came back.
      self->WaitForReplyDeadline();
    }
  });
}

void UpdateEngine::Core::StopReplyTimer() { reply_timer_armed_ = false; }

void UpdateEngine::Core::CancelReplyTimer() {
  reply_timer_armed_ = false;
  reply_timer_.cancel();
}

void UpdateEngine::Core::OnReplyTimer() {
  if (!reply_timer_armed_) return;
  if (std::chrono::steady_clock::now() < reply_deadline_) {
    WaitForReplyDeadline();
    return;
  }
  reply_timer_armed_ = false;
  reply_timed_out_ = true;
  if (transfer_) {
    stalled_ = frames_acknowledged_ > 0;
    // A frame of a long request that is not acknowledged ends the request at once: waiting
    // out every remaining frame would keep the operator for hours with nothing on screen.
    if (step_ == Step::STEP_WRITE_PIECE) ResetTransferProgress();
    EndOperation(failure_code_);
    return;
  }
  // The connection stays open and the step stays: a late reply still continues the sequence.
  Report(failure_code_);
  // A device that has closed its side can send no late reply: the operation is over.
  if (!link_->IsOpen()) EndOperation(std::nullopt);
}

void UpdateEngine::Core::Report(Status status) {
  if (status == Status::kNoFrameQueued || events_ == nullptr) return;
  events_->OnStatus(status, device_);
  if (outcome_reported_ || LetsOperationGoOn(status)) return;
  outcome_reported_ = true;
  events_->OnFinished(Outcome(status), device_);
}

// What the system said about the connection comes first: a device that closed it also let
// the reply timer run out.
OperationOutcome UpdateEngine::Core::Outcome(Status status) const {
  const Status completion =
      operation_ == Operation::kConnect ? Status::kConnected : Status::kUpdated;
  OperationOutcome outcome;
  outcome.operation = operation_;
  outcome.completed = status == completion;
  outcome.status = status;
  outcome.changeover_sent = changeover_sent_;
  outcome.pieces_written = pieces_written_;
  outcome.pieces_total = PiecesTotal();
  outcome.connection_made = link_->WasConnected();
  outcome.frames_acknowledged = frames_acknowledged_;
  if (outcome.completed) return outcome;
  if (protocol_fault_) {
    outcome.connection_failure = ConnectionFailure::kProtocolFault;
    return outcome;
  }
  const LinkError& link = link_->Error();
  outcome.system_error = link.error;
  switch (link.failure) {
    case LinkFailure::kNone:
      if (reply_timed_out_) {
        outcome.connection_failure =
            stalled_ ? ConnectionFailure::kStalled : ConnectionFailure::kNoAnswer;
      }
      break;
    case LinkFailure::kRefused:
      outcome.connection_failure = ConnectionFailure::kRefused;
      break;
    case LinkFailure::kTimedOut:
      outcome.connection_failure = ConnectionFailure::kTimedOut;
      break;
    case LinkFailure::kUnreachable:
      outcome.connection_failure = ConnectionFailure::kUnreachable;
      break;
    case LinkFailure::kReset:
      outcome.connection_failure = ConnectionFailure::kReset;
      break;
    case LinkFailure::kClosed:
      outcome.connection_failure = ConnectionFailure::kClosed;
      break;
  }
  return outcome;
}

}  // namespace ostrel
