// The engine that owns one device's work: its connection, timers and step machine on the loop.
#include "controller/update_engine.h"

#include <algorithm>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <future>
#include <string_view>
#include <utility>

#include "controller/step_table.h"
#include "link/socket_link.h"
#include "platform/interface_address.h"
#include "protocol/outgoing_request.h"
#include "protocol/reply_interpreter.h"

namespace ostrel {
namespace {

constexpr std::string_view kUpdatingText = " updating firmware.... ";
constexpr int kProgressFull = 100;

enum class SendResult { kFailed, kSent, kInProgress };

// A packet built in one piece, as every request but a firmware write is.
std::optional<RequestPacket> InOnePiece(Packet packet) {
  if (!packet) return std::nullopt;
  return RequestPacket{std::move(*packet)};
}

}  // namespace

// Everything here runs on the loop. Handlers hold the core alive; `events_` is cleared by
// Close(), so nothing is reported after it.
class UpdateEngine::Core : public std::enable_shared_from_this<Core>, public LinkListener {
 public:
  Core(asio::io_context& io, EngineEvents& events, EngineOptions options)
      : io_(io), front_end_(events), options_(std::move(options)), reply_timer_(io) {}

  void Attach() { link_ = std::make_shared<SocketLink>(io_, *this, options_.connect_timeout); }

  void Start(Operation operation, EngineJob job);
  void Close();
  void Detach() { link_->Detach(); }
  EngineState State() const {
    return {link_->IsOpen(), reply_timer_armed_ || transfer_.has_value(), changeover_sent_,
            pieces_written_, PiecesTotal()};
  }

  void OnLinkConnected() override;
  void OnLinkFrame(std::span<const uint8_t> wire_frame) override;

 private:
  // A request whose frames are still going out, one per acknowledgement.
  struct Transfer {
    OutgoingRequest request;
    size_t next = 0;
    double count = 0.0;
    // The frame going out; its storage serves every frame of the request.
    std::vector<uint8_t> wire{};
  };

  // Where the image packet in flight lies, for the progress report.
  struct ImageWindow {
    uint64_t offset = 0;
    uint64_t bytes = 0;
    uint64_t total = 0;
  };

  void RunStep();
  void Attempt(const StepRow& row, std::optional<RequestPacket> packet);
  void RequestSent(const StepRow& row, bool sent);
  void SendCleanup();
  void ResetTransferProgress();
  void FinishUpdate();
  void EndOperation(std::optional<Status> status);
  bool PrepareImage(const StepRow& row, std::optional<RequestPacket>& packet);
  bool PlanFitsImage() const;
  int PiecesTotal() const;
  bool OutOfTurn(std::span<const uint8_t> wire_frame) const;
  void ProtocolFault();

  SendResult SendRequest(std::optional<RequestPacket> packet, RequestId id);
  SendResult SendNextFrame();
  SendResult EndSend(bool sent);
  void OnAcknowledgement();
  HardwareAddresses ReadAddresses();

  void StartReplyTimer();
  void WaitForReplyDeadline();
  // A stopped timer's expiry is stale and reports nothing.
  void StopReplyTimer();
  // Also lets go of the pending wait, when the operation ends or the front end closes.
  void CancelReplyTimer();
  void OnReplyTimer();

  void Report(Status status);
  OperationOutcome Outcome(Status status) const;
  void SetProgress(int position, double share_sent = 0.0);
  void SetStatusText(std::string_view text);

  asio::io_context& io_;
  EngineEvents& front_end_;
  // The front end while it listens: from a request until Close().
  EngineEvents* events_ = nullptr;
  EngineOptions options_;
  std::shared_ptr<SocketLink> link_;
  asio::steady_timer reply_timer_;
  std::chrono::steady_clock::time_point reply_deadline_;
  bool reply_timer_armed_ = false;
  bool reply_timer_waiting_ = false;

  EngineJob job_;
  Operation operation_ = Operation::kConnect;
  // Whether the running operation's outcome has gone out; it goes out once.
  bool outcome_reported_ = true;
  DeviceReport device_;
  std::array<uint8_t, 8> source_address_{};
  Step step_ = Step::STEP_IDLE;
  Step operation_start_ = Step::STEP_IDLE;
  Status failure_code_ = Status::kOpenPathwayNotSent;
  // The request whose answer the next reply is taken for.
  std::optional<RequestId> awaiting_;
  bool changeover_sent_ = false;
  int pieces_written_ = 0;  // image writes the device took in this update
  // Frames of the request whose answer is awaited, and the reads that had completed when its
  // latest frame went out: nothing that began in them can answer it.
  size_t awaiting_frames_ = 0;
  uint64_t sent_after_read_ = 0;
  bool protocol_fault_ = false;
  // The reply timer ran out in this operation: the device had the request and said nothing.
  bool reply_timed_out_ = false;
  // Frames of long requests the device acknowledged in this operation, and whether it fell
  // silent in the middle of one after acknowledging some: a device that stalls mid-image is
  // no device that never answered.
  uint64_t frames_acknowledged_ = 0;
  bool stalled_ = false;
  double progress_base_ = 0.0;
  double progress_span_ = 100.0;
  size_t next_write_ = 0;  // the plan's write that goes out next
  ImageWindow image_;
  bool last_piece_ = true;
  std::optional<Transfer> transfer_;
  int shown_position_ = -1;
  std::string shown_text_;
};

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

SendResult UpdateEngine::Core::SendRequest(std::optional<RequestPacket> packet, RequestId id) {
  // The previous request's timer is forgotten: its expiry is stale from now on.
  StopReplyTimer();
  if (!packet) return SendResult::kFailed;
  awaiting_ = id;
  transfer_.emplace(
      Transfer{OutgoingRequest(std::move(*packet), RowOf(id).bulk_flag, ReadAddresses()), 0, 0.0});
  awaiting_frames_ = transfer_->request.FrameCount();
  if (transfer_->request.FrameCount() == 0) return EndSend(false);
  const SendResult result = SendNextFrame();
  if (id == RequestId::REQ_UPDATE_CHANGEOVER && result != SendResult::kFailed) {
    changeover_sent_ = true;
  }
  return result;
}

SendResult UpdateEngine::Core::SendNextFrame() {
  Transfer& transfer = *transfer_;
  const size_t index = transfer.next++;
  if (!transfer.request.WireFrameInto(index, transfer.wire)) return EndSend(false);
  StartReplyTimer();
  if (!link_->Send(transfer.wire)) return EndSend(false);
  sent_after_read_ = link_->ReadsDone();
  if (events_ != nullptr) events_->OnWireFrame(WireDirection::kSent, transfer.wire);
  const size_t frames = transfer.request.FrameCount();
  if (frames < 2) return EndSend(true);
  transfer.count += static_cast<double>(transfer.request.LinkFrameSize(index));
  const double length = static_cast<double>(transfer.request.PacketLength());
  SetProgress(ProgressPosition(transfer.count, transfer.request.PacketLength(), progress_base_,
                               progress_span_),
              std::min(1.0, transfer.count / length));
  return SendResult::kInProgress;
}

SendResult UpdateEngine::Core::EndSend(bool sent) {
  transfer_.reset();
  if (step_ != Step::STEP_WRITE_WHOLE && step_ != Step::STEP_WRITE_PIECE) SetProgress(0);
  return sent ? SendResult::kSent : SendResult::kFailed;
}

void UpdateEngine::Core::OnAcknowledgement() {
  StopReplyTimer();
  ++frames_acknowledged_;
  SetStatusText(kUpdatingText);
  const SendResult result =
      transfer_->next < transfer_->request.FrameCount() ? SendNextFrame() : EndSend(true);
  if (result == SendResult::kInProgress) return;
  if (const StepRow* row = FindStep(step_)) {
    RequestSent(*row, result == SendResult::kSent);
  } else if (result == SendResult::kFailed) {
    EndOperation(failure_code_);
  }
}

HardwareAddresses UpdateEngine::Core::ReadAddresses() {
  const auto source = options_.read_interface_address ? options_.read_interface_address()
                                                      : ReadFirstInterfaceAddress();
  // Without an interface table the address read last is sent again.
  if (source) source_address_ = *source;
  return HardwareAddresses{.device = job_.device_hardware_address, .source = source_address_};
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

void UpdateEngine::Core::SetProgress(int position, double share_sent) {
  if (position == shown_position_ || events_ == nullptr) return;
  shown_position_ = position;
  const uint64_t sent =
      position == 0
          ? 0
          : image_.offset + static_cast<uint64_t>(static_cast<double>(image_.bytes) * share_sent);
  events_->OnProgress(TransferProgress{position, sent, image_.total});
}

void UpdateEngine::Core::SetStatusText(std::string_view text) {
  if (text == shown_text_ || events_ == nullptr) return;
  shown_text_ = text;
  events_->OnStatusText(text);
}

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
