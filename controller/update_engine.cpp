#include "controller/update_engine.h"

#include <utility>

#include "controller/device_address.h"
#include "image/firmware_image.h"
#include "platform/messages.h"
#include "protocol/commands.h"
#include "protocol/firmware_transfer.h"
#include "protocol/transaction.h"

namespace ostrel {
namespace {

constexpr uint8_t kChangeoverToUpdateMode = 1;

constexpr Message ControlMessage(LinkControl code) {
  return Message{WM_LINK_CONTROL, static_cast<uintptr_t>(code), 0};
}

}  // namespace

UpdateEngine::UpdateEngine() : UpdateEngine(EngineOptions{}) {}

UpdateEngine::UpdateEngine(EngineOptions options)
    : options_(std::move(options)),
      link_(SocketLink::Options{options_.connect_timeout}),
      ctx_{.state = state_, .controller = mailbox_, .timers = timers_} {
  ctx_.reply_timeout = options_.reply_timeout;
  ctx_.settings_path = options_.settings_path;
  ctx_.read_interface_address = options_.read_interface_address;
}

UpdateEngine::~UpdateEngine() { Shutdown(); }

void UpdateEngine::SetDialog(DialogView* dialog) { ctx_.dialog = dialog; }
void UpdateEngine::SetPart(uint8_t part) { state_.firmware_part = part; }

void UpdateEngine::SetValue2Buffer(uint8_t* buffer, uint8_t n) {
  state_.value2_buffer = buffer;
  state_.value2_length = n;
}

void UpdateEngine::SetSendSizeLimit(uint32_t limit) { state_.send_size_limit = limit; }
void UpdateEngine::SetDeviceAddress(std::string_view dotted) {
  link_.SetDeviceAddress(ParseDeviceAddress(dotted));
}
void UpdateEngine::SetDevicePort(std::string_view text) {
  link_.SetDevicePort(ParseDevicePort(text));
}

void UpdateEngine::SetFirmwarePath(std::string_view path) {
  if (state_.firmware_part <= kPartFont) state_.firmware_path = std::string(path);
}

void UpdateEngine::SelectFirmwarePart() { ostrel::SelectFirmwarePart(state_); }

bool UpdateEngine::Start() {
  if (running_.load()) return true;
  // A controller that ended on a failed connect is joined here, so the operator's next
  // Connect finds a fresh pair of threads instead of posting to an ended one.
  if (controller_.joinable()) controller_.join();
  link_.StopLink();
  while (mailbox_.TryGet()) {
  }
  ctx_.receive = link_.StartLink(mailbox_);
  if (ctx_.receive == nullptr) return false;
  ctx_.dialog_closed = false;
  running_ = true;
  controller_ = std::thread([this] { Run(); });
  return true;
}

bool UpdateEngine::RequestConnect() {
  if (!running_.load()) return false;
  mailbox_.Post({WM_UPDATE_REQUEST, static_cast<uintptr_t>(UpdateRequest::kConnect), 0});
  return true;
}

bool UpdateEngine::RequestUpdate() {
  if (!running_.load()) return false;
  mailbox_.Post({WM_UPDATE_REQUEST, static_cast<uintptr_t>(UpdateRequest::kUpdate), 0});
  return true;
}

void UpdateEngine::Shutdown() {
  if (controller_.joinable()) {
    mailbox_.Post({WM_DIALOG_CLOSED, 0, 0});
    controller_.join();
  }
  link_.StopLink();
}

void UpdateEngine::EndLink() {
  if (ctx_.receive != nullptr) ctx_.receive->Post(ControlMessage(LinkControl::kCloseAndEnd));
  StopReplyTimer(ctx_);
  running_ = false;
}

void UpdateEngine::Run() {
  for (;;) {
    const Message message = mailbox_.Get();
    switch (message.message) {
      case WM_UPDATE_REQUEST:
        if (!StartOperation(message.wParam)) {
          EndLink();
          return;
        }
        break;
      case WM_LINK_EVENT:
        HandleLinkEvent();
        break;
      case WM_REPLY_TIMEOUT:
        HandleReplyTimeout(ctx_, message);
        break;
      case WM_DIALOG_CLOSED:
        EndLink();
        return;
      default:
        break;
    }
    if (ctx_.dialog_closed) {
      EndLink();
      return;
    }
  }
}

// False when the controller must end: the connect failed at once, or the dialog closed
// while the connect was awaited.
bool UpdateEngine::StartOperation(uintptr_t request) {
  if (request == static_cast<uintptr_t>(UpdateRequest::kConnect)) {
    operation_start_ = Step::STEP_GET_DEVICE_NAME;
  } else if (request == static_cast<uintptr_t>(UpdateRequest::kUpdate)) {
    const bool pieces = DecidePieces(state_.firmware_path, state_.firmware_part, state_.device_name,
                                     state_.send_size_limit);
    operation_start_ = pieces ? Step::STEP_ENTER_UPDATE_PIECES : Step::STEP_ENTER_UPDATE;
    state_.piece_state = pieces ? 0 : -1;
    state_.progress_base = 0.0;
    state_.progress_span = 70.0;
  } else {
    return true;
  }
  operation_ended_ = false;
  ctx_.receive->Post(ControlMessage(LinkControl::kConnect));
  if (!AwaitConnect()) return false;

  ctx_.socket = link_.CurrentSocket();
  state_.failure_code = static_cast<uint8_t>(Status::kOpenPathwayNotSent);
  if (SendOpenPathway(ctx_)) {
    state_.step = static_cast<uint16_t>(Step::STEP_ACQUIRE_CONTROL);
  } else {
    operation_ended_ = true;
    PostCloseOrder(ctx_);
    ReportStatus(ctx_, state_.failure_code);
  }
  return true;
}

// Only the link's report on this connect answers the wait: anything else that arrives
// meanwhile (a stale time-out, a repeated request, the event of a frame that the previous
// connection left behind) is no connect report and is dropped, and so are such frames.
bool UpdateEngine::AwaitConnect() {
  for (;;) {
    const Message message = mailbox_.Get();
    if (message.message == WM_DIALOG_CLOSED) return false;
    if (message.message != WM_LINK_EVENT ||
        message.lParam != static_cast<intptr_t>(LinkEventSource::kConnect)) {
      continue;
    }
    if (message.wParam != static_cast<uintptr_t>(LinkEvent::kConnectedOrFrame)) {
      ReportStatus(ctx_, Code(Status::kConnectFailed));
      return false;
    }
    while (link_.TakeFrame()) {
    }
    return true;
  }
}

void UpdateEngine::HandleLinkEvent() {
  std::optional<std::vector<uint8_t>> wire;
  if (auto frame = link_.TakeFrame()) wire = std::move(frame->bytes);
  // Once the operation has reported its end, its connection is being closed: what the device
  // still says there (the answer to CLOSE_PATHWAY or to a cleanup request) may have beaten
  // the close order, but it is not judged, or a finished operation would show an error.
  if (operation_ended_) return;
  if (RunReplyPath(ctx_, std::move(wire)) == ReplyPath::kHandOver) RunStep();
}

// One request step: the failure code is set before the request goes out (a time-out
// reports it); on success the step moves on; on failure the step optionally gives back
// control and the pathway, then closes and reports, and the step number stays.
bool UpdateEngine::Attempt(Status failure, const std::function<bool()>& send, Step successor,
                           bool cleanup) {
  state_.failure_code = static_cast<uint8_t>(failure);
  if (send()) {
    state_.step = static_cast<uint16_t>(successor);
    return true;
  }
  // The device still answers the cleanup requests before the close takes effect; those
  // answers must not run the failed step again.
  operation_ended_ = true;
  if (cleanup) {
    SendReleaseControl(ctx_);
    SendClosePathway(ctx_);
  }
  PostCloseOrder(ctx_);
  ReportStatus(ctx_, Code(failure));
  return false;
}

void UpdateEngine::RunStep() {
  constexpr bool kCleanup = true;
  switch (static_cast<Step>(state_.step)) {
    case Step::STEP_IDLE:
      break;
    case Step::STEP_ACQUIRE_CONTROL:
      Attempt(
          Status::kAcquireControlNotSent, [this] { return SendAcquireControl(ctx_); },
          operation_start_, !kCleanup);
      break;
    case Step::STEP_RELEASE_CONTROL:
      Attempt(
          Status::kReleaseControlNotSent, [this] { return SendReleaseControl(ctx_); },
          Step::STEP_CLOSE_PATHWAY, !kCleanup);
      break;
    case Step::STEP_CLOSE_PATHWAY:
      if (Attempt(
              Status::kClosePathwayNotSent, [this] { return SendClosePathway(ctx_); },
              Step::STEP_CLOSE_PATHWAY, !kCleanup)) {
        operation_ended_ = true;
        ReportStatus(ctx_, Code(Status::kConnected));
        PostCloseOrder(ctx_);
      }
      break;
    case Step::STEP_ENTER_UPDATE:
      Attempt(
          Status::kChangeoverNotSent,
          [this] { return SendUpdateChangeover(ctx_, kChangeoverToUpdateMode); },
          Step::STEP_WRITE_WHOLE, kCleanup);
      break;
    case Step::STEP_ENTER_UPDATE_PIECES:
      Attempt(
          Status::kChangeoverNotSent,
          [this] { return SendUpdateChangeover(ctx_, kChangeoverToUpdateMode); },
          Step::STEP_WRITE_PIECE, kCleanup);
      break;
    case Step::STEP_WRITE_WHOLE:
      Attempt(
          Status::kWriteFirmwareNotSent, [this] { return WriteFirmwareWhole(ctx_); },
          Step::STEP_WHOLE_DONE, kCleanup);
      break;
    case Step::STEP_WRITE_PIECE: {
      uint16_t last = 0;
      if (!Attempt(
              Status::kWriteFirmwareNotSent,
              [this, &last] { return WriteFirmwarePiece(ctx_, last); }, Step::STEP_WRITE_PIECE,
              kCleanup)) {
        state_.progress_base = 0.0;
        state_.piece_state = -1;
        state_.progress_span = 100.0;
      } else if (last != 0) {
        state_.step = static_cast<uint16_t>(Step::STEP_PIECES_DONE);
      }
      break;
    }
    case Step::STEP_WHOLE_DONE:
    case Step::STEP_PIECES_DONE:
      FinishUpdate();
      break;
    case Step::STEP_GET_DEVICE_NAME:
      Attempt(
          Status::kGetDeviceNameNotSent, [this] { return SendGetDeviceName(ctx_); },
          Step::STEP_GET_VERSION, kCleanup);
      break;
    case Step::STEP_GET_VERSION:
      Attempt(
          Status::kGetVersionNotSent, [this] { return SendGetVersion(ctx_); },
          Step::STEP_READ_VALUE2, kCleanup);
      break;
    case Step::STEP_READ_VALUE2:
      Attempt(
          Status::kReadValue2NotSent, [this] { return SendReadValue2(ctx_); },
          Step::STEP_RELEASE_CONTROL, kCleanup);
      break;
  }
}

void UpdateEngine::FinishUpdate() {
  operation_ended_ = true;
  if (ctx_.dialog != nullptr) ctx_.dialog->SetProgress(100);
  state_.progress_base = 0.0;
  state_.piece_state = -1;
  state_.progress_span = 100.0;
  ReportStatus(ctx_, Code(Status::kUpdated));
  PostCloseOrder(ctx_);
}

}  // namespace ostrel
