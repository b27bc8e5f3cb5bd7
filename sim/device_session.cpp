// Serving one connection on the loop: reading frames, answering them, and sending each answer
// at its time without ever blocking the loop.
#include "sim/device_session.h"

#include <algorithm>
#include <asio/write.hpp>
#include <string>
#include <utility>

#include "link/slip.h"
#include "protocol/byte_order.h"
#include "sim/packet_response.h"
#include "sim/reply_builder.h"

namespace ostrel {
namespace {

// How long a peer that reads nothing may hold one answer up before the connection is dropped.
constexpr std::chrono::seconds kWriteStall{10};

}  // namespace

// The assembler and the state are built from the device's own options; only options_ carries this
// connection's fault. `device` is held by reference and must outlive the session.
DeviceSession::DeviceSession(asio::ip::tcp::socket socket, uint32_t number, DeviceCore& device,
                             SimOptions options, Ended ended)
    : socket_(std::move(socket)),
      timer_(socket_.get_executor()),
      number_(number),
      device_(device),
      options_(std::move(options)),
      ended_callback_(std::move(ended)),
      assembler_(device.options.device_address),
      state_(device.options, device.store, device.written) {}

// The session must already be owned by a shared_ptr, because each asynchronous call takes
// shared_from_this to keep it alive until its handler has run.
void DeviceSession::Start() { Read(); }

void DeviceSession::Stop() { End(EndReason::kStopped); }

// At most one read is pending: OnRead asks for the next only after the frames in buffer_ have been
// handled, so the buffer is not overwritten under the reader.
void DeviceSession::Read() {
  socket_.async_read_some(
      asio::buffer(buffer_),
      [self = shared_from_this()](const std::error_code& error, size_t received) {
        self->OnRead(error, received);
      });
}

void DeviceSession::OnRead(const std::error_code& error, size_t received) {
  if (ended_) {
    return;
  }
  if (error) {
    // The peer may have closed only its sending side, so answers already decided are still sent
    // before the end.
    EndAfterQueued(EndReason::kPeerClosed);
    return;
  }
  const bool go_on = reader_.Feed(
      std::span(buffer_.data(), received),
      [this](std::span<const uint8_t> frame) { return OnFrame(frame); },
      [this](std::string problem) { OnStrayBytes(std::move(problem)); });
  // Handling a frame can itself end the session or queue its end. Reading on, or queueing a second
  // end, would be wrong then.
  if (ended_ || ending_) {
    return;
  }
  if (!go_on) {
    EndAfterQueued(EndReason::kDropped);
    return;
  }
  Read();
}

bool DeviceSession::OnFrame(std::span<const uint8_t> wire_frame) {
  device_.frames_received.fetch_add(1, std::memory_order_relaxed);
  ++frames_;
  const SimOptions& options = options_;
  // The two limits count differently. With close_after_frames at 3, the third frame is neither
  // assembled nor acknowledged; with stop_ack_after at 3, the third is still acknowledged and
  // silence starts at the fourth. Zero turns either off.
  if (options.close_after_frames != 0 && frames_ >= options.close_after_frames) {
    return false;
  }
  if (options.stop_ack_after != 0 && frames_ > options.stop_ack_after) {
    silent_ = true;
  }
  FrameResult result = assembler_.AddFrame(wire_frame);
  if (result.acknowledge && !silent_) {
    // Runs once more than extra_acks: 0 gives the one normal acknowledgement, 2 gives three, each
    // with its own frame delay.
    for (uint32_t sent = 0; sent <= options.extra_acks; ++sent) {
      Outgoing acknowledgement;
      acknowledgement.kind = Kind::kAcknowledge;
      Queue(std::move(acknowledgement), FrameDelay());
    }
  }
  AnswerEarly();
  // Answering one packet may end the connection, so this is checked again before each further
  // packet.
  for (AssembledPacket& packet : result.finished) {
    if (ended_ || ending_) {
      break;
    }
    Respond(packet);
  }
  return !ended_ && !ending_;
}

void DeviceSession::OnStrayBytes(std::string problem) {
  Outgoing note;
  note.kind = Kind::kRecordOnly;
  note.record = std::make_unique<RequestRecord>();
  note.record->time = std::chrono::system_clock::now();
  note.record->connection = number_;
  note.record->name = "none";
  note.record->reply = "none";
  note.record->violations.push_back(std::move(problem));
  // Goes through the queue even though nothing is sent, so that the log keeps the order in which
  // things were decided.
  Queue(std::move(note), std::chrono::microseconds(0));
}

void DeviceSession::AnswerEarly() {
  const AssembledPacket* packet = assembler_.Receiving();
  // Acts only while exactly one frame of an unfinished packet is held, so a packet is answered
  // early at most once. Two bytes are needed to read the command id.
  if (packet == nullptr || packet->frames != 1 || packet->bytes.size() < 2 || silent_) {
    return;
  }
  const uint16_t id = ReadU16Be(std::span(packet->bytes).first<2>());
  // The map counts requests seen so far, and this one is not finished yet, hence the added 1:
  // after two earlier requests, a rule for the third applies.
  if (!FindFault(options_.faults, FaultKind::kEarlyReply, id, device_.occurrences[id] + 1)) {
    return;
  }
  const std::vector<uint8_t> reply = BuildReplyPacket(id, packet->bytes, ReplyContent{});
  auto wire = SlipEncode(BuildReplyLinkFrame(reply, packet->source, options_.own_address));
  if (!wire) {
    return;
  }
  // Set only once the reply has been encoded; otherwise Respond would suppress the regular reply
  // with nothing sent in its place.
  answered_early_ = true;
  Outgoing answer;
  answer.kind = Kind::kReply;
  answer.bytes = std::move(*wire);
  Queue(std::move(answer), FrameDelay());
}

void DeviceSession::Respond(AssembledPacket& packet) {
  PacketResponse response =
      RespondTo(packet, number_, silent_, options_, {state_, device_.occurrences});
  if (answered_early_) {
    // Its reply has gone out already; the device acts on it all the same.
    answered_early_ = false;
    // An empty frame makes the answer a record-only entry below, so the request is logged without
    // a second reply.
    response.wire_frame.clear();
    response.record.reply = "early";
  }
  Outgoing answer;
  answer.record = std::make_unique<RequestRecord>(std::move(response.record));
  std::chrono::microseconds delay = response.delay;
  if (response.wire_frame.empty()) {
    answer.kind = Kind::kRecordOnly;
  } else {
    answer.kind = Kind::kReply;
    if (options_.garbage) {
      response.wire_frame.insert(response.wire_frame.begin(), kGarbageBytes.begin(),
                                 kGarbageBytes.end());
    }
    answer.bytes = std::move(response.wire_frame);
    delay += FrameDelay();
  }
  Queue(std::move(answer), delay);
  if (response.ends_connection) {
    // The end is queued behind the answer just added, so that answer goes out first.
    EndAfterQueued(EndReason::kDropped);
  }
}

std::chrono::microseconds DeviceSession::FrameDelay() {
  return device_.delay.None() ? std::chrono::microseconds(0) : device_.delay.Next();
}

void DeviceSession::Queue(Outgoing outgoing, std::chrono::microseconds delay) {
  if (ended_) {
    return;
  }
  // The shortcut needs an empty queue and no write in progress; otherwise the acknowledgement
  // would overtake earlier answers.
  if (outgoing.kind == Kind::kAcknowledge && delay.count() == 0 && queue_.empty() && !writing_ &&
      !options_.byte_by_byte) {
    // The path of every image frame on an undelayed device: one write, nothing held.
    Write(kAcknowledgeFrame);
    return;
  }
  // No entry may come due before the one ahead of it. If a reply is held until 800 ms, an
  // undelayed record decided at 100 ms is also due at 800 ms.
  outgoing.due = std::max(Clock::now() + delay, last_due_);
  last_due_ = outgoing.due;
  queue_.push_back(std::move(outgoing));
  // With other entries ahead, a timer or a pending write is already going to call Drain.
  if (queue_.size() == 1 && !writing_) {
    Drain();
  }
}

// Sends entries from the front until one is not yet due, a write stays unfinished or the session
// ends. In the first two cases OnTimer or OnWritten calls it again.
void DeviceSession::Drain() {
  while (!ended_ && !writing_ && !queue_.empty()) {
    Outgoing& next = queue_.front();
    const Clock::time_point now = Clock::now();
    if (next.due > now) {
      ArmTimer(next.due);
      return;
    }
    if (next.record) {
      device_.journal.Record(std::move(*next.record));
      // Cleared so that an entry written byte by byte, which passes here several times, is logged
      // once.
      next.record.reset();
    }
    if (next.kind == Kind::kEnd) {
      End(ending_.value_or(EndReason::kDropped));
      return;
    }
    std::span<const uint8_t> bytes;
    if (next.kind == Kind::kAcknowledge) {
      bytes = kAcknowledgeFrame;
    } else {
      bytes = std::span<const uint8_t>(next.bytes);
    }
    bytes = bytes.subspan(next.written);
    // A three-byte reply passes here twice, leaving `written` at 2; the last byte takes the
    // ordinary path below, which also removes the entry.
    if (options_.byte_by_byte && bytes.size() > 1) {
      // One byte now and the next on a later turn of the loop, so that each goes out alone.
      ++next.written;
      if (Write(bytes.first(1)) && !writing_) {
        ArmTimer(now);
      }
      return;
    }
    // On failure End has already emptied the queue, so `next` is gone and nothing may be popped. A
    // record-only entry has no bytes and skips the write.
    if (!bytes.empty() && !Write(bytes)) {
      return;
    }
    queue_.pop_front();
  }
}

// True means that the connection still stands, not that all bytes are out. The socket must be
// non-blocking, or write_some could hold up the loop.
bool DeviceSession::Write(std::span<const uint8_t> bytes) {
  std::error_code error;
  const size_t written = socket_.write_some(asio::buffer(bytes.data(), bytes.size()), error);
  if (error && error != asio::error::would_block && error != asio::error::try_again) {
    End(ending_.value_or(EndReason::kWriteFailed));
    return false;
  }
  if (written < bytes.size()) {
    // The system's buffer is full: the rest goes out as the peer reads, everything after it
    // waits, and a peer that stops reading altogether loses the connection.
    unsent_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(written), bytes.end());
    writing_ = true;
    // The buffer must stay unchanged until the write completes. unsent_ owns a copy because Drain
    // pops the queue entry as soon as Write returns.
    asio::async_write(socket_, asio::buffer(unsent_),
                      [self = shared_from_this()](const std::error_code& failed, size_t) {
                        self->OnWritten(failed);
                      });
    ArmTimer(Clock::now() + kWriteStall);
  }
  return true;
}

void DeviceSession::OnWritten(const std::error_code& error) {
  if (ended_) {
    return;
  }
  writing_ = false;
  // Cancelling cannot recall a timer handler that is already waiting to run; the new count makes
  // OnTimer ignore it.
  ++arms_;
  timer_.cancel();
  if (error) {
    // A reason chosen earlier wins, so a peer's close is still recorded as such if a later write
    // fails.
    End(ending_.value_or(EndReason::kWriteFailed));
    return;
  }
  Drain();
}

void DeviceSession::ArmTimer(Clock::time_point at) {
  const uint64_t arm = ++arms_;
  timer_.expires_at(at);
  timer_.async_wait([self = shared_from_this(), arm](const std::error_code& error) {
    self->OnTimer(arm, error);
  });
}

void DeviceSession::OnTimer(uint64_t arm, const std::error_code& error) {
  if (ended_ || arm != arms_ || error) {
    return;
  }
  // During a write the timer holds the stall limit, so firing now means that the peer took too
  // long.
  if (writing_) {
    End(ending_.value_or(EndReason::kWriteFailed));
    return;
  }
  Drain();
}

void DeviceSession::EndAfterQueued(EndReason reason) {
  // Set before queueing, because Queue may drain at once and reach the end entry, which reads this
  // reason.
  ending_ = reason;
  Outgoing end;
  end.kind = Kind::kEnd;
  Queue(std::move(end), std::chrono::microseconds(0));
}

void DeviceSession::End(EndReason reason) {
  if (ended_) {
    return;
  }
  ended_ = true;
  // A request cut off midway is still logged, though its reply is discarded. Only a close by the
  // peer adds a violation, such as "the connection closed after 300 of 1024 bytes".
  if (auto partial = assembler_.TakePartial()) {
    if (reason == EndReason::kPeerClosed) {
      partial->violations.push_back("the connection closed after " +
                                    std::to_string(partial->bytes.size()) + " of " +
                                    std::to_string(partial->packet_length) + " bytes");
    }
    device_.journal.Record(
        RespondTo(*partial, number_, silent_, options_, {state_, device_.occurrences}).record);
  }
  queue_.clear();
  ++arms_;
  timer_.cancel();
  std::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  if (reason != EndReason::kStopped && ended_callback_) {
    // The owner may drop its pointer in this callback; the `self` held by the running handler
    // keeps the session alive until that handler returns.
    ended_callback_();
  }
}

}  // namespace ostrel
