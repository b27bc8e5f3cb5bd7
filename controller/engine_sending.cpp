// A request going out frame by frame, each after the previous one's acknowledgement, and
// the progress it makes.
#include "controller/engine_core.h"

#include <algorithm>

#include "platform/interface_address.h"

namespace ostrel {
namespace {

constexpr std::string_view kUpdatingText = " updating firmware.... ";

}  // namespace

// A request of one frame ends here as kSent; a longer one returns kInProgress after its first
// frame, and OnAcknowledgement sends the rest.
SendResult UpdateEngine::Core::SendRequest(std::optional<RequestPacket> packet, RequestId id) {
  // The previous request's timer is forgotten: its expiry is stale from now on.
  StopReplyTimer();
  if (!packet) return SendResult::kFailed;
  awaiting_ = id;
  transfer_.emplace(
      Transfer{OutgoingRequest(std::move(*packet), RowOf(id).bulk_flag, ReadAddresses()), 0, 0.0});
  // Kept apart from `transfer_`, which is gone when the answer arrives; OutOfTurn needs the count
  // then.
  awaiting_frames_ = transfer_->request.FrameCount();
  if (transfer_->request.FrameCount() == 0) return EndSend(false);
  const SendResult result = SendNextFrame();
  // kInProgress counts too: once a first frame is out, the device may already be acting on it.
  if (id == RequestId::REQ_UPDATE_CHANGEOVER && result != SendResult::kFailed) {
    changeover_sent_ = true;
  }
  return result;
}

SendResult UpdateEngine::Core::SendNextFrame() {
  Transfer& transfer = *transfer_;
  // Advanced before sending, so `next` equals the frames tried: of three frames, the third
  // acknowledgement finds 3 and ends the request.
  const size_t index = transfer.next++;
  if (!transfer.request.WireFrameInto(index, transfer.wire)) return EndSend(false);
  StartReplyTimer();
  if (!link_->Send(transfer.wire)) return EndSend(false);
  // OutOfTurn refuses a frame that began in a read up to this count, so it must be taken anew for
  // every frame sent.
  sent_after_read_ = link_->ReadsDone();
  if (events_ != nullptr) events_->OnWireFrame(WireDirection::kSent, transfer.wire);
  const size_t frames = transfer.request.FrameCount();
  // The reply timer keeps running for the answer. EndSend destroys the transfer, so `transfer`
  // must not be touched after it.
  if (frames < 2) return EndSend(true);
  transfer.count += static_cast<double>(transfer.request.LinkFrameSize(index));
  const double length = static_cast<double>(transfer.request.PacketLength());
  SetProgress(ProgressPosition(transfer.count, transfer.request.PacketLength(), progress_base_,
                               progress_span_),
              std::min(1.0, transfer.count / length));
  return SendResult::kInProgress;
}

// In the two write steps the bar stays where it is, so that the next piece continues from there;
// any other request puts it back to 0.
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
  // `step_` still names the step that sent the request, because it moves on only in RequestSent,
  // once the last frame is acknowledged.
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

void UpdateEngine::Core::SetProgress(int position, double share_sent) {
  // With no listener the position is not remembered either, so it is still reported once one
  // listens.
  if (position == shown_position_ || events_ == nullptr) return;
  shown_position_ = position;
  // With an image window at offset 1000 of 500 bytes and a share of 0.5, 1250 bytes are reported;
  // position 0 reports 0 whatever the share.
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

}  // namespace ostrel
