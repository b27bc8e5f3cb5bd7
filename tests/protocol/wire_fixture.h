// A transaction context wired to a recording dialog and a socket pair whose far end is read.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "link/slip.h"
#include "platform/mailbox.h"
#include "platform/messages.h"
#include "platform/tcp_connection.h"
#include "platform/timer_service.h"
#include "protocol/byte_order.h"
#include "protocol/dialog_view.h"
#include "protocol/engine_state.h"
#include "protocol/link_frame.h"
#include "protocol/packet.h"

namespace ostrel::testing_wire {

using Bytes = std::vector<uint8_t>;

// Records what the engine shows; for every status also whether a close order was already
// waiting for the receive thread at that moment.
class RecordingDialog : public DialogView {
 public:
  // Only a reference is kept, so the mailbox has to outlive the dialog.
  explicit RecordingDialog(const Mailbox& receive) : receive_(receive) {}
  void ReportStatus(uint32_t code) override {
    statuses.push_back(code);
    // One entry is added for each status, so the same index in both lists speaks of the same
    // report. Any waiting message counts, whatever its kind.
    close_order_before_status.push_back(receive_.Size() > 0);
  }
  void SetProgress(int position) override { progress.push_back(position); }
  void SetStatusText(std::string_view text) override { texts.emplace_back(text); }

  std::vector<uint32_t> statuses;
  std::vector<bool> close_order_before_status;
  std::vector<int> progress;
  std::vector<std::string> texts;

 private:
  const Mailbox& receive_;
};

// One link frame as the device would read it off the wire.
struct SentFrame {
  // This is the size after SLIP decoding, while frame_length below is what the header claims. The
  // two are kept apart so that a test can compare them.
  size_t size = 0;
  uint16_t frame_length = 0;
  uint16_t bulk_flag = 0;
  std::array<uint8_t, 6> destination{};
  std::array<uint8_t, 6> source{};
  uint16_t reserved = 0;
  uint32_t packet_length = 0;
  uint32_t packet_offset = 0;
  Bytes piece;
  bool checksum_ok = false;
};

inline std::optional<SentFrame> ParseLinkFrame(std::span<const uint8_t> frame) {
  // The check comes first because the fixed offsets below, and the piece between byte 26 and the
  // last byte, need at least the header and the checksum to be present.
  if (frame.size() < kLinkFrameOverhead) {
    return std::nullopt;
  }
  SentFrame out;
  out.size = frame.size();
  out.frame_length = ReadU16Be(frame.subspan<0, 2>());
  out.bulk_flag = ReadU16Be(frame.subspan<2, 2>());
  std::copy_n(frame.begin() + 4, 6, out.destination.begin());
  std::copy_n(frame.begin() + 10, 6, out.source.begin());
  out.reserved = ReadU16Be(frame.subspan<16, 2>());
  out.packet_length = ReadU32Be(frame.subspan<18, 4>());
  out.packet_offset = ReadU32Be(frame.subspan<22, 4>());
  // The header fills bytes 0 to 25 and the checksum is the last byte, so the piece is what lies
  // between; a frame of 43 bytes holds 16.
  out.piece.assign(frame.begin() + 26, frame.end() - 1);
  // The sum leaves out the two length bytes in front and the checksum itself: for 43 bytes it
  // covers 40, from byte 2 to byte 41. A wrong sum does not reject the frame but is left for the
  // test to judge.
  out.checksum_ok = Checksum8(frame.subspan(2, frame.size() - 3)) == frame.back();
  return out;
}

// Packets of consecutive frames; a frame at offset 0 begins the next packet.
inline std::vector<Bytes> Reassemble(const std::vector<SentFrame>& frames) {
  std::vector<Bytes> packets;
  for (const SentFrame& frame : frames) {
    if (frame.packet_offset == 0) {
      // The packet gets its full length at once, filled with zeros, so a piece that never arrives
      // shows up as a difference and not as a shorter packet.
      packets.emplace_back(frame.packet_length, 0);
    }
    // A stream that begins in the middle of a packet, or a piece that would run past the announced
    // length, is reported and skipped before anything is copied.
    if (packets.empty() || frame.packet_offset + frame.piece.size() > packets.back().size()) {
      ADD_FAILURE() << "frame outside its packet at offset " << frame.packet_offset;
      continue;
    }
    std::copy(frame.piece.begin(), frame.piece.end(), packets.back().begin() + frame.packet_offset);
  }
  return packets;
}

inline size_t FrameCount(size_t packet_length) {
  // Rounds up: with pieces of 1024, 1025 bytes need (1025 + 1023) / 1024 = 2 frames. An empty
  // packet needs none.
  return (packet_length + kMaxPiece - 1) / kMaxPiece;
}

class WireFixture : public ::testing::Test {
 protected:
  WireFixture() : dialog_(receive_), ctx_{state_, controller_, timers_} {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
      ADD_FAILURE() << "socketpair failed";
      return;
    }
    far_ = fds[1];
    near_ = std::make_shared<TcpConnection>(fds[0]);
    // The far end is drained all the time, because a long request would otherwise fill the socket
    // buffer and block the sender. The thread starts in the body of the constructor, when the
    // members it uses exist.
    reader_ = std::thread([this] {
      std::array<uint8_t, 65536> buffer;
      for (;;) {
        const ssize_t got = ::read(far_, buffer.data(), buffer.size());
        // Both the end of the stream and a read error end the thread.
        if (got <= 0) {
          return;
        }
        received_.insert(received_.end(), buffer.begin(), buffer.begin() + got);
      }
    });
    char pattern[] = "/tmp/ostrel-protocol-XXXXXX";
    if (::mkdtemp(pattern) != nullptr) {
      dir_ = pattern;
    }
    ctx_.receive = &receive_;
    ctx_.dialog = &dialog_;
    ctx_.socket = near_;
    // Short, so that a wait nobody answers ends quickly; tests that must not see an expiry raise
    // it or stop the timer.
    ctx_.reply_timeout = std::chrono::milliseconds(50);
    // The file does not exist until WriteSettings is called, so until then requests run on the
    // default settings.
    ctx_.settings_path = (dir_ / "update.ini").string();
    // The member is read at the time of each call, so a test can change or clear the address
    // between two requests.
    ctx_.read_interface_address = [this] { return interface_address_; };
  }

  ~WireFixture() override {
    // The sending side is shut down first, because the reader leaves its loop only at the end of
    // the stream and joining it earlier would hang.
    if (near_) {
      ::shutdown(near_->fd(), SHUT_WR);
    }
    StopReader();
    if (far_ >= 0) {
      ::close(far_);
    }
    if (!dir_.empty()) {
      std::filesystem::remove_all(dir_);
    }
  }

  // The stream is a temporary that closes at the end of the statement, so the text is in the file
  // before the next request reads it.
  void WriteSettings(const std::string& text) { std::ofstream(ctx_.settings_path) << text; }

  // Stands in for the device's acknowledgements: one message for each frame's wait.
  void PostWaitMessages(size_t count) {
    for (size_t i = 0; i < count; ++i) {
      controller_.Post({WM_LINK_EVENT, 0, 0});
    }
  }

  // Ends the stream and decodes everything the far end received.
  std::vector<SentFrame> SentFrames() {
    if (near_) {
      ::shutdown(near_->fd(), SHUT_WR);
    }
    // Once the reader is joined, received_ no longer changes and can be read from this thread
    // without a lock.
    StopReader();
    std::vector<SentFrame> frames;
    size_t start = 0;
    while (start < received_.size()) {
      if (received_[start] != kSlipEnd) {
        // A stray byte is reported and passed over one at a time, so the frames behind it are
        // still decoded.
        ADD_FAILURE() << "byte between frames at " << start;
        ++start;
        continue;
      }
      // A frame runs from one end mark to the next, both included, and the following frame must
      // bring an opening mark of its own.
      size_t end = start + 1;
      while (end < received_.size() && received_[end] != kSlipEnd) {
        ++end;
      }
      if (end == received_.size()) {
        ADD_FAILURE() << "unterminated frame at " << start;
        break;
      }
      const auto wire = std::span(received_).subspan(start, end - start + 1);
      const auto decoded = SlipDecode(wire);
      const auto frame = decoded ? ParseLinkFrame(*decoded) : std::nullopt;
      if (frame) {
        frames.push_back(*frame);
      } else {
        ADD_FAILURE() << "undecodable frame at " << start;
      }
      start = end + 1;
    }
    return frames;
  }

  // The device goes away: its end is closed before anything is sent.
  void ClosePeer() {
    ::shutdown(far_, SHUT_RDWR);
    // The reader is joined before the descriptor is closed, so it can never read from a number
    // that is closed or already in use again.
    StopReader();
    ::close(far_);
    // Tells the destructor that there is nothing left to close.
    far_ = -1;
  }

  // The order of these members matters: dialog_ refers to receive_, and ctx_ is built from state_,
  // controller_ and timers_, so those have to be constructed first and destroyed last.
  EngineState state_;
  Mailbox controller_;
  TimerService timers_;
  Mailbox receive_;
  RecordingDialog dialog_;
  TransactionContext ctx_;
  // An empty value stands for an interface whose address cannot be read.
  std::optional<std::array<uint8_t, 8>> interface_address_{
      {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
  std::filesystem::path dir_;

 private:
  void StopReader() {
    // This runs again in the destructor after SentFrames or ClosePeer has already joined the
    // thread, and joining twice would throw.
    if (reader_.joinable()) {
      reader_.join();
    }
  }

  std::shared_ptr<TcpConnection> near_;
  int far_ = -1;
  std::thread reader_;
  Bytes received_;
};

}  // namespace ostrel::testing_wire
