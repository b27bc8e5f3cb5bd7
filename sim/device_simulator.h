// The simulated device: a TCP server on an event loop, answering one connection at a time.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/io_thread.h"
#include "sim/device_core.h"
#include "sim/request_log.h"
#include "sim/sim_options.h"
#include "sim/temporary_folder.h"

namespace ostrel {

class DeviceSession;

class DeviceSimulator {
 public:
  // Alone: on a loop of its own, with its own thread.
  explicit DeviceSimulator(SimOptions options);
  // One device of many on `io`, which one other thread runs (SimFleet): that loop must have
  // run dry before the device is destroyed.
  DeviceSimulator(SimOptions options, asio::io_context& io);
  ~DeviceSimulator();  // stops
  DeviceSimulator(const DeviceSimulator&) = delete;
  DeviceSimulator& operator=(const DeviceSimulator&) = delete;

  // Prepares the output folder and the log, binds and starts serving. False, with
  // StartError() saying why, when any of that fails.
  bool Start();
  // Ends the connection in progress and stops listening; prompt even during a delay. Not on
  // the loop's thread.
  void Stop();

  const std::string& Address() const { return core_.options.listen_address; }
  uint16_t Port() const { return port_; }
  const std::string& OutputDir() const { return core_.store.directory(); }
  const std::string& StartError() const { return start_error_; }

  std::vector<RequestRecord> Requests() const { return core_.journal.Requests(); }
  std::vector<std::string> Violations() const { return core_.journal.Violations(); }
  uint64_t FramesReceived() const { return core_.frames_received.load(); }
  uint32_t Connections() const { return core_.connections.load(); }
  // Blocks until `count` requests have been recorded or the timeout passes; false then.
  bool WaitForRequests(size_t count, std::chrono::milliseconds timeout) const {
    return core_.journal.WaitFor(count, timeout);
  }

 private:
  bool Listen();
  void Accept();
  void OnAccept(const std::error_code& error, asio::ip::tcp::socket socket);
  // The device's options with the fault chaos draws for the connection, which is noted.
  SimOptions ConnectionOptions(uint32_t number);
  void OnSessionEnded();
  void Close();

  // Declared before everything that lives on its loop, so that it goes last.
  std::unique_ptr<IoThread> own_loop_;
  // Without an output folder of the caller's, the stored firmware lives only as long as this.
  std::optional<TemporaryFolder> temporary_out_dir_;
  asio::io_context& io_;
  DeviceCore core_;
  std::string start_error_;
  uint16_t port_ = 0;
  bool started_ = false;
  std::atomic<bool> closed_{false};
  asio::ip::tcp::acceptor acceptor_;
  asio::steady_timer retry_;                // after an accept failed, as when descriptors run out
  std::shared_ptr<DeviceSession> session_;  // the connection being served, if any
};

}  // namespace ostrel
