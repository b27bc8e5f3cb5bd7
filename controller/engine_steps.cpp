// The steps of an operation: started, driven from one to the next, the image written piece
// by piece, ended.
#include "controller/engine_core.h"

#include <algorithm>

namespace ostrel {
namespace {

constexpr int kProgressFull = 100;

}  // namespace

void UpdateEngine::Core::Start(Operation operation, EngineJob job) {
  events_ = &front_end_;
  // A request that comes while another runs gives the other up: the operator asked anew.
  transfer_.reset();
  CancelReplyTimer();
  link_->Close();
  job_ = std::move(job);
  operation_ = operation;
  outcome_reported_ = false;
  awaiting_.reset();
  changeover_sent_ = false;
  pieces_written_ = 0;
  awaiting_frames_ = 0;
  sent_after_read_ = 0;
  protocol_fault_ = false;
  reply_timed_out_ = false;
  frames_acknowledged_ = 0;
  stalled_ = false;
  image_ = {};
  if (operation == Operation::kConnect) {
    operation_start_ = Step::STEP_GET_DEVICE_NAME;
  } else {
    // An image that cannot go out as planned is refused before the device is touched: found
    // only at the write step, the device would be left in its update mode.
    if (!PlanFitsImage()) {
      EndOperation(Status::kWriteFirmwareNotSent);
      return;
    }
    operation_start_ = job_.plan->pieces ? Step::STEP_ENTER_UPDATE_PIECES : Step::STEP_ENTER_UPDATE;
    next_write_ = 0;
    progress_base_ = 0.0;
    progress_span_ = 70.0;
    // Even the first report, before any image byte, says how many will go.
    image_.total = job_.plan->image_length;
  }
  if (!link_->Connect(job_.device_address, job_.device_port)) {
    EndOperation(Status::kConnectFailed);
  }
}

bool UpdateEngine::Core::PlanFitsImage() const {
  if (!job_.image || !job_.plan || job_.plan->writes.empty() || job_.plan->part != job_.part) {
    return false;
  }
  const auto& bytes = job_.image->bytes;
  return std::ranges::all_of(job_.plan->writes, [&bytes](const PlannedWrite& write) {
    return write.offset <= bytes.size() && write.length <= bytes.size() - write.offset;
  });
}

int UpdateEngine::Core::PiecesTotal() const {
  if (operation_ != Operation::kUpdate || !job_.plan) return 0;
  return static_cast<int>(job_.plan->writes.size());
}

void UpdateEngine::Core::Close() {
  events_ = nullptr;
  transfer_.reset();
  CancelReplyTimer();
  link_->Close();
}

void UpdateEngine::Core::RunStep() {
  const StepRow* row = FindStep(step_);
  if (row == nullptr) return;
  if (row->action == StepAction::kFinish) {
    FinishUpdate();
    return;
  }
  auto packet = InOnePiece(BuildStepRequest(*row, job_));
  if (!PrepareImage(*row, packet)) return;
  Attempt(*row, std::move(packet));
}

// The packet of a write step, over the shared image; false when the step has already ended.
bool UpdateEngine::Core::PrepareImage(const StepRow& row, std::optional<RequestPacket>& packet) {
  if (row.action != StepAction::kWriteWhole && row.action != StepAction::kWritePiece) return true;
  const auto& writes = job_.plan->writes;
  const PlannedWrite* write = next_write_ < writes.size() ? &writes[next_write_] : nullptr;
  packet = write ? BuildPlannedWrite(*write, job_.image->bytes) : std::nullopt;
  if (!packet) {
    failure_code_ = FailureOf(row);
    RequestSent(row, false);
    return false;
  }
  ++next_write_;
  progress_base_ = write->progress_base;
  progress_span_ = write->progress_span;
  image_ = {write->offset, write->length, job_.plan->image_length};
  last_piece_ = next_write_ == writes.size();
  return true;
}

void UpdateEngine::Core::Attempt(const StepRow& row, std::optional<RequestPacket> packet) {
  failure_code_ = FailureOf(row);
  const SendResult result = SendRequest(std::move(packet), row.request);
  if (result != SendResult::kInProgress) RequestSent(row, result == SendResult::kSent);
}

// The step's request went out, or did not: move on, or end the operation with its code.
void UpdateEngine::Core::RequestSent(const StepRow& row, bool sent) {
  if (!sent) {
    if (row.cleanup) SendCleanup();
    if (row.action == StepAction::kWritePiece) ResetTransferProgress();
    EndOperation(FailureOf(row));
    return;
  }
  switch (row.action) {
    case StepAction::kRequest:
      step_ = row.successor == kOperationStart ? operation_start_ : row.successor;
      break;
    case StepAction::kClosePathway:
      // Its answer is never awaited: the connection closes once it is out.
      StopReplyTimer();
      Report(Status::kConnected);
      EndOperation(std::nullopt);
      break;
    case StepAction::kWriteWhole:
    case StepAction::kWritePiece:
      // The frames' own timers are stopped by now; the device's answer to the whole request
      // is awaited for at most one more reply time-out.
      StartReplyTimer();
      step_ = row.action == StepAction::kWritePiece && !last_piece_ ? Step::STEP_WRITE_PIECE
                                                                    : row.successor;
      break;
    case StepAction::kFinish:
      break;
  }
}

void UpdateEngine::Core::ResetTransferProgress() {
  progress_base_ = 0.0;
  next_write_ = 0;
  progress_span_ = 100.0;
}

void UpdateEngine::Core::SendCleanup() {
  SendRequest(InOnePiece(BuildRequest(RequestId::REQ_RELEASE_CONTROL)),
              RequestId::REQ_RELEASE_CONTROL);
  SendRequest(InOnePiece(BuildRequest(RequestId::REQ_CLOSE_PATHWAY)), RequestId::REQ_CLOSE_PATHWAY);
  StopReplyTimer();
}

void UpdateEngine::Core::FinishUpdate() {
  SetProgress(kProgressFull, 1.0);
  ResetTransferProgress();
  Report(Status::kUpdated);
  EndOperation(std::nullopt);
}

// The connection is given up before the status goes out; no timer of the operation runs on.
void UpdateEngine::Core::EndOperation(std::optional<Status> status) {
  transfer_.reset();
  CancelReplyTimer();
  link_->Close();
  if (status) Report(*status);
  if (events_ != nullptr) events_->OnIdle();
}

}  // namespace ostrel
