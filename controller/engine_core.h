// The engine's core on the loop: one device's connection, reply timer and step machine. Its
// parts are written in engine_steps.cpp (the steps of an operation), engine_replies.cpp (the
// connection, the device's replies and the reply timer) and engine_sending.cpp (a request's
// frames going out, the progress they make).
#pragma once

#include <array>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "controller/step_table.h"
#include "controller/update_engine.h"
#include "link/socket_link.h"
#include "protocol/outgoing_request.h"

namespace ostrel {

enum class SendResult { kFailed, kSent, kInProgress };

// A packet built in one piece, as every request but a firmware write is.
inline std::optional<RequestPacket> InOnePiece(Packet packet) {
  if (!packet) return std::nullopt;
  return RequestPacket{std::move(*packet)};
}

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

}  // namespace ostrel
