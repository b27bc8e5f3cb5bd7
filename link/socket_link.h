// The one TCP connection to a device, on the event loop: connect, read into frames, write.
#pragma once

#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <system_error>
#include <vector>

#include "link/frame_splitter.h"

namespace ostrel {

// Why a connection could not be made or did not last, as the system told it.
enum class LinkFailure { kNone, kRefused, kTimedOut, kUnreachable, kReset, kClosed };

struct LinkError {
  LinkFailure failure = LinkFailure::kNone;
  std::error_code error;  // the system's own report, or timed_out for a connect given up
};

// What the link reports; called on the loop only, never after Close() for that connection.
class LinkListener {
 public:
  virtual ~LinkListener() = default;
  // The connect has ended. A connect that failed counts as ended too: the first send then
  // fails, as the device protocol expects of a device that is not there.
  virtual void OnLinkConnected() = 0;
  // One whole wire frame, both delimiters included.
  virtual void OnLinkFrame(std::span<const uint8_t> wire_frame) = 0;
};

class SocketLink : public std::enable_shared_from_this<SocketLink> {
 public:
  SocketLink(asio::io_context& io, LinkListener& listener,
             std::chrono::milliseconds connect_timeout);

  // Closes any connection first. False when no socket can be made at all.
  bool Connect(uint32_t address, uint16_t port);
  // Hands the frame to the system, or queues it behind a write still in progress. False when
  // there is no connection or the system refused the bytes.
  bool Send(std::span<const uint8_t> wire_frame);
  // Nothing is reported for the closed connection afterwards.
  void Close();
  // A connection is being made or is made.
  bool IsOpen() const { return socket_.is_open(); }
  // The listener is going away: nothing is reported any more.
  void Detach();
  // Why the latest connection failed or ended from the other side; kNone while it stands or
  // when this side closed it. Kept past Close() until the next Connect().
  const LinkError& Error() const { return error_; }
  // Whether the latest connect succeeded, even if the connection has ended since.
  bool WasConnected() const { return was_connected_; }
  // Reads of the current connection, counted from 1 as they complete; and, while a frame is
  // handed to the listener, the read that brought its first byte. What began in a read that
  // had completed before a frame went out was on its way before the device could have had it.
  uint64_t ReadsDone() const { return reads_; }
  uint64_t FrameBeganInRead() const { return frame_began_; }

 private:
  void OnConnectDone(uint64_t generation, const std::error_code& error);
  void StartRead();
  void OnRead(uint64_t generation, const std::error_code& error, size_t received);
  void WriteQueued();
  // The first failure of a connection is its reason; what follows from it is not.
  void Fail(LinkFailure failure, const std::error_code& error);

  LinkListener* listener_;
  std::chrono::milliseconds connect_timeout_;
  asio::ip::tcp::socket socket_;
  asio::steady_timer connect_timer_;
  // Every connect begins a generation; handlers of an earlier one find it changed and stop.
  uint64_t generation_ = 0;
  bool connected_ = false;
  bool was_connected_ = false;
  LinkError error_;
  FrameSplitter splitter_;
  uint64_t reads_ = 0;
  uint64_t frame_began_ = 0;
  uint64_t partial_began_ = 0;  // of the frame the splitter holds part of
  std::array<uint8_t, 4096> read_buffer_{};
  // Bytes the system did not take at once, in order; written before anything newer.
  std::deque<std::vector<uint8_t>> pending_;
  bool writing_ = false;
};

}  // namespace ostrel
