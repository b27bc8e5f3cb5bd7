// One connection to a simulated device, served on the event loop: frames in, acknowledgements
// and replies out, each no sooner than its delay, in the order the device decided on them.
#pragma once

#include <array>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "sim/device_core.h"
#include "sim/device_state.h"
#include "sim/packet_assembler.h"
#include "sim/request_frame_reader.h"
#include "sim/request_log.h"

namespace ostrel {

class DeviceSession : public std::enable_shared_from_this<DeviceSession> {
 public:
  // Called on the loop once the connection has ended by itself.
  using Ended = std::function<void()>;

  // `options`: the device's, with any fault drawn for this connection alone.
  DeviceSession(asio::ip::tcp::socket socket, uint32_t number, DeviceCore& device,
                SimOptions options, Ended ended);

  void Start();
  // Ends the connection at once: what was still to go out is dropped, and `ended` is not called.
  void Stop();

 private:
  using Clock = std::chrono::steady_clock;
  enum class Kind { kAcknowledge, kReply, kRecordOnly, kEnd };
  enum class EndReason { kPeerClosed, kDropped, kWriteFailed, kStopped };

  // Something the device has decided to do, held until its time.
  struct Outgoing {
    Kind kind = Kind::kAcknowledge;
    Clock::time_point due;
    std::vector<uint8_t> bytes;  // a reply's, stray bytes included
    size_t written = 0;          // of a reply written one byte at a time
    // Logged when it comes due, before its bytes; held apart so that an acknowledgement,
    // which has none, stays small in the queue.
    std::unique_ptr<RequestRecord> record;
  };

  void Read();
  void OnRead(const std::error_code& error, size_t received);
  bool OnFrame(std::span<const uint8_t> wire_frame);
  void OnStrayBytes(std::string problem);
  void Respond(AssembledPacket& packet);
  // A scripted fault: the reply to a long request before the rest of it has come.
  void AnswerEarly();
  std::chrono::microseconds FrameDelay();
  // Goes out now when nothing is ahead of it and no delay holds it; queued otherwise.
  void Queue(Outgoing outgoing, std::chrono::microseconds delay);
  void Drain();
  // False when the connection has ended over it.
  bool Write(std::span<const uint8_t> bytes);
  void OnWritten(const std::error_code& error);
  void ArmTimer(Clock::time_point at);
  void OnTimer(uint64_t arm, const std::error_code& error);
  // Ends the connection once everything decided before has gone out.
  void EndAfterQueued(EndReason reason);
  void End(EndReason reason);

  asio::ip::tcp::socket socket_;
  asio::steady_timer timer_;  // the next queued answer's time; while writing, the stall limit
  uint32_t number_;
  DeviceCore& device_;
  const SimOptions options_;
  Ended ended_callback_;
  RequestFrameReader reader_;
  PacketAssembler assembler_;
  DeviceState state_;
  uint32_t frames_ = 0;
  bool silent_ = false;          // nothing more goes out on this connection
  bool answered_early_ = false;  // the packet being received has had its reply
  bool ended_ = false;
  std::optional<EndReason> ending_;  // reading has stopped; the end is queued
  std::deque<Outgoing> queue_;
  Clock::time_point last_due_;
  // Each arming of the timer is counted, so that a wake-up left over from an earlier one is
  // told apart.
  uint64_t arms_ = 0;
  bool writing_ = false;         // bytes the system did not take at once are being written
  std::vector<uint8_t> unsent_;  // those bytes
  std::array<uint8_t, 4096> buffer_{};
};

}  // namespace ostrel
