// The engine that owns one device's work: its connection, timers and step machine on the loop.
#pragma once

#include <array>
#include <asio/io_context.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "controller/engine_events.h"
#include "image/loaded_image.h"
#include "protocol/transfer_plan.h"

namespace ostrel {

// MACaddress's default, ff-ff-ff-ff-ff-ff, as the bytes that go out.
inline constexpr std::array<uint8_t, 8> kDefaultHardwareAddress{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Everything one connect or update needs, handed over with the request and never changed
// while it runs.
struct EngineJob {
  // Absent while no part is selected (a TYPE that names none): a connect then asks for the
  // version with an empty key, and an update has no plan to follow.
  std::optional<FirmwarePart> part = FirmwarePart::kProgram;
  // Update only: the image as it was read and checked, and the plan for this device's model,
  // both shared by every engine of a run. The engine never opens a file.
  std::shared_ptr<const FirmwareImage> image;
  std::shared_ptr<const TransferPlan> plan;
  uint32_t device_address = 0;  // IPv4, host order (ParseStrictAddress)
  uint16_t device_port = 12302;
  uint8_t value2_length = 29;
  // The device's hardware address: the device list's, or MACaddress of update.ini as the
  // front end read it for this run.
  std::array<uint8_t, 8> device_hardware_address = kDefaultHardwareAddress;
};

// What an engine holds between two reports: whether anything more can still come of it.
struct EngineState {
  bool connection_open = false;
  // A reply or an acknowledgement is awaited under the reply timer.
  bool awaiting_reply = false;
  // How far the running or latest update got, as its outcome says it; also once the front end
  // has closed the engine in the middle of it.
  bool changeover_sent = false;
  int pieces_written = 0;
  int pieces_total = 0;
};

struct EngineOptions {
  std::chrono::milliseconds reply_timeout{10000};
  std::chrono::milliseconds connect_timeout{21000};
  // A reply that tells nothing is taken as accepted, as the device protocol has it, and
  // reported; strict, it counts as a refusal of the request in flight.
  bool strict_replies = false;
  // Where the workstation's hardware address comes from; the platform's when empty.
  std::function<std::optional<std::array<uint8_t, 8>>()> read_interface_address;
};

class UpdateEngine {
 public:
  // `events` must outlive the engine. Many engines may share one io_context.
  UpdateEngine(asio::io_context& io, EngineEvents& events, EngineOptions options = {});
  ~UpdateEngine();  // Close()
  UpdateEngine(const UpdateEngine&) = delete;
  UpdateEngine& operator=(const UpdateEngine&) = delete;

  // Posted to the loop; any operation in progress is given up first (its connection closed
  // without a report). Thread-safe.
  void Connect(EngineJob job);
  void Update(EngineJob job);
  // Cancels the socket and the timers and sends the device nothing more. Returns once the
  // loop has done so (at once when called on the I/O thread); no report follows it. The
  // engine can take requests again afterwards.
  void Close();
  // Asked on the loop, after every report already made has been delivered.
  EngineState State();

  class Core;

 private:
  void RunOnLoop(const std::function<void()>& work);

  asio::io_context& io_;
  std::shared_ptr<Core> core_;
};

}  // namespace ostrel
