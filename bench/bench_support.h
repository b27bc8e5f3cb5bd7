// Shared pieces of the loopback benchmarks: a temporary folder, firmware files, a dialog that
// hands over status codes, the engine driven like the dialog drives it, and a bare TCP
// ping-pong that shows what loopback alone costs per frame.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "controller/update_engine.h"
#include "image/firmware_image.h"
#include "sim/tcp_connection.h"

namespace ostrel::bench {

inline constexpr uint32_t kMebibyte = 0x100000;
inline constexpr std::array<uint8_t, 8> kWorkstationAddress{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
// Status codes that end the two operations well.

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Bytes that differ from position to position, as a real image's do.
inline std::vector<uint8_t> PatternBytes(size_t size) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = 0x12345678;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return bytes;
}

inline void WritePatternFile(const std::string& path, size_t size) {
  const std::vector<uint8_t> bytes = PatternBytes(size);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(size));
}

// The dialog as far as a benchmark cares: each status code is handed over in order. Progress
// and the status line cost nothing here, so they do not colour the link figures.
class StatusQueue : public DialogView {
 public:
  void ReportStatus(uint32_t code) override {
    std::lock_guard lock(mutex_);
    codes_.push_back(code);
    arrived_.notify_all();
  }
  void SetProgress(int) override {}
  void SetStatusText(std::string_view) override {}

  // The oldest status not yet taken; nullopt when none came in time (a hang guard only).
  std::optional<uint32_t> Next(std::chrono::seconds limit = std::chrono::seconds(120)) {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, limit, [this] { return !codes_.empty(); })) {
      return std::nullopt;
    }
    const uint32_t code = codes_.front();
    codes_.pop_front();
    return code;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<uint32_t> codes_;
};

// One engine pointed at a device on loopback, used the way the dialog uses it: identify the
// device, choose a file (inspection sets the send-size limit), then update.
class EngineRig {
 public:
  EngineRig(uint16_t port, const std::string& settings_path) {
    EngineOptions options;
    options.settings_path = settings_path;
    options.read_interface_address = [] { return kWorkstationAddress; };
    engine_ = std::make_unique<UpdateEngine>(std::move(options));
    engine_->SetDialog(&statuses_);
    engine_->SetValue2Buffer(value2_.data(), static_cast<uint8_t>(value2_.size() - 1));
    engine_->SetDeviceAddress("127.0.0.1");
    engine_->SetDevicePort(std::to_string(port));
  }

  // Chooses the part and the file, then identifies the device.
  bool Connect(uint8_t part, const std::string& firmware_path) {
    engine_->SetPart(part);
    engine_->SelectFirmwarePart();
    const auto info = InspectImageFile(firmware_path, part);
    if (!info) {
      last_status_ = 0;
      return false;
    }
    engine_->SetSendSizeLimit(info->send_size_limit);
    engine_->SetFirmwarePath(firmware_path);
    return engine_->Start() && engine_->RequestConnect() && Awaited(Code(Status::kConnected));
  }

  // One whole update, from the operator's click to the device's acceptance.
  bool Update() { return engine_->RequestUpdate() && Awaited(Code(Status::kUpdated)); }

  // The status that ended the last operation; 0 when none came.
  uint32_t last_status() const { return last_status_; }

 private:
  bool Awaited(uint32_t expected) {
    last_status_ = statuses_.Next().value_or(0);
    return last_status_ == expected;
  }

  StatusQueue statuses_;
  std::array<uint8_t, 30> value2_{};
  uint32_t last_status_ = 0;
  // Last, so that its threads end before the dialog and the buffer it was lent.
  std::unique_ptr<UpdateEngine> engine_;
};

inline sockaddr_in LoopbackAddress(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// The bare cost of the link's rhythm on loopback: the client sends one frame the size of a
// full link frame and waits for a two-byte answer before the next, both ends with Nagle off
// as the program and the device have it.
class LoopbackPingPong {
 public:
  static constexpr size_t kFrameBytes = 1051;
  static constexpr size_t kAnswerBytes = 2;

  LoopbackPingPong() {
    TcpConnection listener(Socket());
    sockaddr_in address = LoopbackAddress(0);
    socklen_t length = sizeof(address);
    if (bind(listener.fd(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener.fd(), 1) != 0 ||
        getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::system_error(errno, std::generic_category(), "loopback listener");
    }
    client_ = std::make_unique<TcpConnection>(Socket());
    if (connect(client_->fd(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      throw std::system_error(errno, std::generic_category(), "loopback connect");
    }
    server_ =
        std::make_unique<TcpConnection>(accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
    if (server_->fd() < 0) {
      throw std::system_error(errno, std::generic_category(), "loopback accept");
    }
    NoDelay(client_->fd());
    NoDelay(server_->fd());
  }

  // The time `frames` exchanges take, seen from the client.
  std::chrono::nanoseconds Run(uint64_t frames) {
    bool served = true;
    std::thread server([this, frames, &served] {
      std::vector<uint8_t> frame(kFrameBytes);
      const std::array<uint8_t, kAnswerBytes> answer{0xC0, 0xC0};
      for (uint64_t i = 0; i < frames && served; ++i) {
        served = ReceiveExactly(server_->fd(), frame) && server_->SendAll(answer);
      }
    });
    const std::vector<uint8_t> frame(kFrameBytes, 0x5A);
    std::vector<uint8_t> answer(kAnswerBytes);
    bool exchanged = true;
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t i = 0; i < frames && exchanged; ++i) {
      exchanged = client_->SendAll(frame) && ReceiveExactly(client_->fd(), answer);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (!exchanged) {
      client_->Shutdown();  // lets the server's wait for the next frame end
    }
    server.join();
    if (!exchanged || !served) {
      throw std::runtime_error("loopback ping-pong broke off");
    }
    return elapsed;
  }

 private:
  static int Socket() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      throw std::system_error(errno, std::generic_category(), "socket");
    }
    return fd;
  }

  static void NoDelay(int fd) {
    const int on = 1;
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) != 0) {
      throw std::system_error(errno, std::generic_category(), "TCP_NODELAY");
    }
  }

  static bool ReceiveExactly(int fd, std::span<uint8_t> out) {
    size_t done = 0;
    while (done < out.size()) {
      const ssize_t got = recv(fd, out.data() + done, out.size() - done, 0);
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        return false;
      }
      done += static_cast<size_t>(got);
    }
    return true;
  }

  std::unique_ptr<TcpConnection> client_;
  std::unique_ptr<TcpConnection> server_;
};

}  // namespace ostrel::bench
