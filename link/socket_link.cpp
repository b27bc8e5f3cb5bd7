// The one TCP connection to a device, on the event loop: connect, read into frames, write.
#include "link/socket_link.h"

#include <asio/connect.hpp>
#include <asio/write.hpp>
#include <functional>

#include "platform/read_watch.h"

namespace ostrel {
namespace {

// `otherwise` is the reason for codes not listed: kUnreachable from a connect, kReset from reads
// and writes.
LinkFailure Classify(const std::error_code& error, LinkFailure otherwise) {
  if (error == asio::error::connection_refused) return LinkFailure::kRefused;
  if (error == asio::error::timed_out) return LinkFailure::kTimedOut;
  if (error == asio::error::host_unreachable || error == asio::error::network_unreachable ||
      error == asio::error::network_down) {
    return LinkFailure::kUnreachable;
  }
  if (error == asio::error::connection_reset || error == asio::error::connection_aborted ||
      error == asio::error::broken_pipe) {
    return LinkFailure::kReset;
  }
  if (error == asio::error::eof) return LinkFailure::kClosed;
  return otherwise;
}

}  // namespace

SocketLink::SocketLink(asio::io_context& io, LinkListener& listener,
                       std::chrono::milliseconds connect_timeout)
    : listener_(&listener), connect_timeout_(connect_timeout), socket_(io), connect_timer_(io) {}

// True means only that the attempt has begun; its outcome arrives through OnLinkConnected. The
// object must already be owned by a shared_ptr, as the handlers hold one to keep it alive.
bool SocketLink::Connect(uint32_t address, uint16_t port) {
  Close();
  error_ = {};
  was_connected_ = false;
  std::error_code error;
  socket_.open(asio::ip::tcp::v4(), error);
  if (error) return false;
  const uint64_t generation = generation_;
  const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4(address), port);
  // A connect that has not finished by then is given up, instead of the operator waiting out
  // the system's SYN time-out.
  connect_timer_.expires_after(connect_timeout_);
  connect_timer_.async_wait([self = shared_from_this(), generation](const std::error_code& e) {
    if (!e && generation == self->generation_ && !self->connected_) {
      self->Fail(LinkFailure::kTimedOut, asio::error::make_error_code(asio::error::timed_out));
      // Closes the socket alone and keeps the generation, so the aborted connect still reaches
      // OnConnectDone and the listener hears that it ended.
      self->socket_.close();
    }
  });
  socket_.async_connect(endpoint,
                        [self = shared_from_this(), generation](const std::error_code& e) {
                          self->OnConnectDone(generation, e);
                        });
  return true;
}

void SocketLink::OnConnectDone(uint64_t generation, const std::error_code& error) {
  if (generation != generation_ || listener_ == nullptr) return;
  connect_timer_.cancel();
  if (!error) {
    connected_ = true;
    was_connected_ = true;
    std::error_code ignored;
    WatchForReadingOnly(socket_);
    socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
    // Send writes directly on the loop thread; a full system buffer must give would_block there
    // instead of stalling the loop.
    socket_.non_blocking(true, ignored);
    StartRead();
  } else {
    Fail(Classify(error, LinkFailure::kUnreachable), error);
    socket_.close();
  }
  listener_->OnLinkConnected();
}

// One read is outstanding at a time, as they all fill read_buffer_; OnRead starts the next after
// the splitter has taken the bytes.
void SocketLink::StartRead() {
  socket_.async_read_some(asio::buffer(read_buffer_),
                          [self = shared_from_this(), generation = generation_](
                              const std::error_code& error, size_t received) {
                            self->OnRead(generation, error, received);
                          });
}

void SocketLink::OnRead(uint64_t generation, const std::error_code& error, size_t received) {
  if (generation != generation_ || listener_ == nullptr) return;
  if (error) {
    // The device has gone: the connection is closed quietly and the next send fails.
    Fail(Classify(error, LinkFailure::kReset), error);
    Close();
    return;
  }
  const uint64_t read = ++reads_;
  uint64_t began = splitter_.InFrame() ? partial_began_ : read;
  const auto on_frame = [this, generation, read, &began](std::span<const uint8_t> frame) {
    frame_began_ = began;
    began = read;
    // A frame may close the connection or start another; what follows it in this read
    // belongs to the closed one.
    if (generation == generation_ && listener_ != nullptr) {
      listener_->OnLinkFrame(frame);
    }
  };
  // Handed over by reference: a std::function holding the handler itself, four words, would
  // allocate it on every read.
  splitter_.Feed(std::span(read_buffer_.data(), received), std::ref(on_frame));
  if (generation != generation_) return;
  partial_began_ = began;
  if (connected_) StartRead();
}

bool SocketLink::Send(std::span<const uint8_t> wire_frame) {
  if (!connected_) return false;
  // Writing directly now would put this frame in the middle of the one still going out. The bytes
  // are copied, so the caller's buffer need not outlive the call.
  if (writing_) {
    pending_.emplace_back(wire_frame.begin(), wire_frame.end());
    return true;
  }
  std::error_code error;
  const size_t written =
      socket_.write_some(asio::buffer(wire_frame.data(), wire_frame.size()), error);
  // would_block is no failure: nothing was written, so the whole frame is queued below. After a
  // partial write of 600 bytes out of 1000, the last 400 are queued.
  if (error && error != asio::error::would_block && error != asio::error::try_again) {
    Fail(Classify(error, LinkFailure::kReset), error);
    return false;
  }
  if (written < wire_frame.size()) {
    // The system's buffer is full: the rest waits for room under the request's reply timer.
    pending_.emplace_back(wire_frame.begin() + static_cast<std::ptrdiff_t>(written),
                          wire_frame.end());
    WriteQueued();
  }
  return true;
}

// Needs a non-empty pending_ and no write in progress. The front element stays in place while Send
// appends behind it, and is removed only once fully written.
void SocketLink::WriteQueued() {
  writing_ = true;
  asio::async_write(
      socket_, asio::buffer(pending_.front()),
      [self = shared_from_this(), generation = generation_](const std::error_code& error, size_t) {
        // After a Close(), writing_ and pending_ may already belong to a newer connection, so they
        // are left untouched.
        if (generation != self->generation_) return;
        self->writing_ = false;
        if (error) {
          self->Fail(Classify(error, LinkFailure::kReset), error);
          self->Close();
          return;
        }
        self->pending_.pop_front();
        if (!self->pending_.empty()) self->WriteQueued();
      });
}

void SocketLink::Fail(LinkFailure failure, const std::error_code& error) {
  // After a connect time-out, the abort that follows from closing the socket also arrives here and
  // must not replace kTimedOut.
  if (error_.failure == LinkFailure::kNone) error_ = {failure, error};
}

// Raising the generation makes handlers still to run for this connection return early. error_ and
// was_connected_ are kept for later questions. Errors are ignored, so closing a socket that is not
// open does no harm.
void SocketLink::Close() {
  ++generation_;
  connected_ = false;
  writing_ = false;
  pending_.clear();
  splitter_.Reset();
  reads_ = 0;
  frame_began_ = 0;
  partial_began_ = 0;
  connect_timer_.cancel();
  std::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
}

// Handlers still pending can keep this object alive longer than the listener, so the pointer is
// dropped here.
void SocketLink::Detach() {
  listener_ = nullptr;
  Close();
}

}  // namespace ostrel
