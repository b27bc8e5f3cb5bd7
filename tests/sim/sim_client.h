// A raw loopback client and request helpers for driving the simulator in tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/slip.h"
#include "protocol/byte_order.h"
#include "protocol/link_frame.h"
#include "protocol/packet.h"
#include "protocol/requests.h"

namespace ostrel::sim_test {

using Bytes = std::vector<uint8_t>;

constexpr int kGuardMs = 5000;  // hang guard only, never a speed goal
inline const HardwareAddress kBroadcast{0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
inline const HardwareAddress kClientAddress{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

class SimClient {
 public:
  // `address` is a loopback address: tests never reach beyond this machine.
  explicit SimClient(uint16_t port, const std::string& address = "127.0.0.1")
      : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    connected_ = inet_pton(AF_INET, address.c_str(), &peer.sin_addr) == 1 &&
                 (ntohl(peer.sin_addr.s_addr) >> 24) == 127 &&
                 connect(fd_, reinterpret_cast<sockaddr*>(&peer), sizeof(peer)) == 0;
  }
  ~SimClient() { close(fd_); }
  SimClient(const SimClient&) = delete;
  SimClient& operator=(const SimClient&) = delete;

  bool connected() const { return connected_; }

  bool Send(const Bytes& bytes) {
    return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }

  // Whatever arrives until `count` bytes are there, the peer closes, or the guard passes.
  Bytes Read(size_t count) {
    while (buffer_.size() < count && Fill()) {
    }
    const size_t taken = std::min(count, buffer_.size());
    Bytes out(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(taken));
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(taken));
    return out;
  }

  // The next wire frame, from its opening to its closing 0xC0; bytes before it are dropped.
  Bytes ReadFrame() {
    for (;;) {
      const auto open = std::find(buffer_.begin(), buffer_.end(), uint8_t{0xC0});
      if (open != buffer_.end()) {
        const auto close_at = std::find(open + 1, buffer_.end(), uint8_t{0xC0});
        if (close_at != buffer_.end()) {
          Bytes frame(open, close_at + 1);
          buffer_.erase(buffer_.begin(), close_at + 1);
          return frame;
        }
      }
      if (!Fill()) {
        return {};
      }
    }
  }

  // True once the simulator has closed its side, with no bytes left unread.
  bool PeerClosed() {
    while (Fill()) {
    }
    return closed_ && buffer_.empty();
  }

 private:
  bool Fill() {
    pollfd entry{fd_, POLLIN, 0};
    if (closed_ || poll(&entry, 1, kGuardMs) != 1) {
      return false;
    }
    uint8_t chunk[4096];
    const ssize_t got = recv(fd_, chunk, sizeof(chunk), 0);
    if (got <= 0) {
      closed_ = true;
      return false;
    }
    buffer_.insert(buffer_.end(), chunk, chunk + got);
    return true;
  }

  int fd_;
  bool connected_ = false;
  bool closed_ = false;
  Bytes buffer_;
};

// A request as the program's own encoder writes it, one wire frame per 1024 packet bytes.
inline std::vector<Bytes> RequestFrames(RequestId id, Bytes items, uint16_t item_count,
                                        const HardwareAddress& destination = kBroadcast) {
  const RequestRow& header = RowOf(id);
  BuildRequestPacket(items, item_count, header.operation, header.group, header.index,
                     static_cast<uint16_t>(id));
  std::vector<Bytes> frames;
  for (size_t offset = 0; offset < items.size(); offset += kMaxPiece) {
    LinkFrameFields fields;
    fields.bulk_flag = header.bulk_flag;
    fields.destination = destination;
    fields.source = kClientAddress;
    fields.packet_length = static_cast<uint32_t>(items.size());
    fields.packet_offset = static_cast<uint32_t>(offset);
    const size_t piece = std::min(kMaxPiece, items.size() - offset);
    frames.push_back(*SlipEncode(BuildLinkFrame(fields, std::span(items).subspan(offset, piece))));
  }
  return frames;
}

inline Bytes Joined(const std::vector<Bytes>& frames) {
  Bytes all;
  for (const Bytes& frame : frames) {
    all.insert(all.end(), frame.begin(), frame.end());
  }
  return all;
}

inline Bytes ByteItems(std::initializer_list<uint8_t> values) {
  Bytes items;
  for (const uint8_t value : values) {
    AppendByteItem(value, items);
  }
  return items;
}

inline Bytes OpenPathwayItems() {
  return {0x01, 0x01, 0x80, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00};
}

inline Bytes WriteFirmwareItems(std::string_view part, std::span<const uint8_t> image) {
  Bytes items;
  AppendTextItem(part, items);
  AppendOctetsItem(image, items);
  return items;
}

// The result number of a reply wire frame, read at the positions the program reads.
inline std::optional<int32_t> ResultOf(const Bytes& wire_frame) {
  const auto packet = UnwrapFrame(wire_frame);
  if (!packet || packet->size() < 19 || (*packet)[14] != kIntegerItemTag) {
    return std::nullopt;
  }
  return static_cast<int32_t>(ReadU32Be(std::span(*packet).subspan<15, 4>()));
}

}  // namespace ostrel::sim_test
