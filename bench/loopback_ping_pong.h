// The bare cost of the link's rhythm on loopback: a client that sends one frame the size of a
// full link frame and waits for a two-byte answer before the next, from a trivial echo thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "bench/blocking_socket.h"
#include "bench/process_usage.h"

namespace ostrel::bench {

// What one run of the ping-pong took.
struct PingPongRun {
  std::chrono::duration<double> elapsed{};
  double client_cpu_seconds = 0.0;  // the sending thread's alone
  double server_cpu_seconds = 0.0;  // the echo thread's alone
};

// Both ends have Nagle off, as the program and the device have it.
class LoopbackPingPong {
 public:
  static constexpr size_t kFrameBytes = 1051;
  static constexpr size_t kAnswerBytes = 2;

  LoopbackPingPong() {
    BlockingSocket listener(Socket());
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (bind(listener.fd(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener.fd(), 1) != 0 ||
        getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::system_error(errno, std::generic_category(), "loopback listener");
    }
    client_ = std::make_unique<BlockingSocket>(Socket());
    if (connect(client_->fd(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      throw std::system_error(errno, std::generic_category(), "loopback connect");
    }
    server_ =
        std::make_unique<BlockingSocket>(accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
    if (server_->fd() < 0) {
      throw std::system_error(errno, std::generic_category(), "loopback accept");
    }
    NoDelay(client_->fd());
    NoDelay(server_->fd());
  }

  // `frames` exchanges, timed from the client.
  PingPongRun Run(uint64_t frames) {
    bool served = true;
    double server_cpu = 0.0;
    std::thread server([this, frames, &served, &server_cpu] {
      std::vector<uint8_t> frame(kFrameBytes);
      const std::array<uint8_t, kAnswerBytes> answer{0xC0, 0xC0};
      const double cpu_before = ThreadCpuSeconds();
      for (uint64_t i = 0; i < frames && served; ++i) {
        served = ReceiveExactly(server_->fd(), frame) && server_->SendAll(answer);
      }
      server_cpu = ThreadCpuSeconds() - cpu_before;
    });
    const std::vector<uint8_t> frame(kFrameBytes, 0x5A);
    std::vector<uint8_t> answer(kAnswerBytes);
    bool exchanged = true;
    const double cpu_before = ThreadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t i = 0; i < frames && exchanged; ++i) {
      exchanged = client_->SendAll(frame) && ReceiveExactly(client_->fd(), answer);
    }
    PingPongRun run{std::chrono::steady_clock::now() - start, ThreadCpuSeconds() - cpu_before};
    if (!exchanged) {
      client_->Shutdown();  // lets the server's wait for the next frame end
    }
    server.join();
    if (!exchanged || !served) {
      throw std::runtime_error("loopback ping-pong broke off");
    }
    run.server_cpu_seconds = server_cpu;
    return run;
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

  std::unique_ptr<BlockingSocket> client_;
  std::unique_ptr<BlockingSocket> server_;
};

}  // namespace ostrel::bench
