// The simulated device: a TCP server on its own thread answering one connection at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/firmware_store.h"
#include "sim/request_log.h"
#include "sim/sim_options.h"
#include "sim/tcp_connection.h"

namespace ostrel {

struct AssembledPacket;

class DeviceSimulator {
 public:
  explicit DeviceSimulator(SimOptions options);
  ~DeviceSimulator();  // stops
  DeviceSimulator(const DeviceSimulator&) = delete;
  DeviceSimulator& operator=(const DeviceSimulator&) = delete;

  // Prepares the output folder and the log, binds and starts serving. False, with
  // StartError() saying why, when any of that fails.
  bool Start();
  // Ends the connection in progress and the thread; prompt even during a reply delay.
  void Stop();

  const std::string& Address() const { return options_.listen_address; }
  uint16_t Port() const { return port_; }
  const std::string& OutputDir() const { return store_.directory(); }
  const std::string& StartError() const { return start_error_; }

  std::vector<RequestRecord> Requests() const;
  std::vector<std::string> Violations() const;
  uint64_t FramesReceived() const;
  uint32_t Connections() const;
  // Blocks until `count` requests have been recorded or the timeout passes; false then.
  bool WaitForRequests(size_t count, std::chrono::milliseconds timeout) const;

 private:
  struct Session;

  bool Listen();
  void Run();
  void Serve(int fd);
  bool HandleFrame(Session& session, std::span<const uint8_t> wire_frame);
  bool Answer(Session& session, AssembledPacket& packet);
  // Records what the request got and sends it, unless the connection has fallen silent.
  bool Reply(Session& session, RequestRecord record, std::span<const uint8_t> wire_frame);
  bool SendFrame(Session& session, std::span<const uint8_t> wire_frame, bool reply);
  bool Sleep(std::chrono::milliseconds duration);
  void Record(RequestRecord record);
  bool Stopping() const;

  SimOptions options_;
  FirmwareStore store_;
  std::unique_ptr<RequestLogFile> log_;
  std::string start_error_;
  uint16_t port_ = 0;
  int listen_fd_ = -1;
  int wake_fd_ = -1;  // an eventfd that Stop signals
  std::thread thread_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::vector<RequestRecord> requests_;
  std::vector<std::string> violations_;
  std::atomic<uint64_t> frames_received_{0};
  uint32_t connections_ = 0;
  TcpConnection* active_ = nullptr;           // the connection being served, for Stop to end
  std::map<uint16_t, uint32_t> occurrences_;  // requests seen per command_id; server thread only
};

}  // namespace ostrel
