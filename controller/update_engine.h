// The engine that owns one device's work: its settings, the link and the controller thread.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "link/socket_link.h"
#include "platform/mailbox.h"
#include "platform/timer_service.h"
#include "protocol/dialog_view.h"
#include "protocol/engine_state.h"
#include "protocol/status_codes.h"

namespace ostrel {

struct EngineOptions {
  std::chrono::milliseconds reply_timeout{10000};
  std::chrono::milliseconds connect_timeout{21000};
  std::string settings_path{"update.ini"};
  // Where the workstation's hardware address comes from; the platform's when empty.
  std::function<std::optional<std::array<uint8_t, 8>>()> read_interface_address;
};

class UpdateEngine {
 public:
  UpdateEngine();
  explicit UpdateEngine(EngineOptions options);
  ~UpdateEngine();  // ends both threads and joins them
  UpdateEngine(const UpdateEngine&) = delete;
  UpdateEngine& operator=(const UpdateEngine&) = delete;

  // Set by the dialog while no operation runs.
  void SetDialog(DialogView* dialog);
  void SetPart(uint8_t part);
  void SetValue2Buffer(uint8_t* buffer, uint8_t n);
  void SetSendSizeLimit(uint32_t limit);
  void SetDeviceAddress(std::string_view dotted);
  void SetDevicePort(std::string_view text);
  // Only for parts 0, 1 and 2; any other part keeps the path it had.
  void SetFirmwarePath(std::string_view path);
  void SelectFirmwarePart();

  // Starts the controller thread and the link. True when both run, so that requests can
  // be posted. After the controller has ended on a failed connect it may be started again.
  bool Start();
  // Whether the controller thread is there to take a request.
  bool IsRunning() const { return running_.load(); }
  // Post WM_UPDATE_REQUEST; false (nothing posted) when the controller is not running.
  bool RequestConnect();
  bool RequestUpdate();
  // WM_DIALOG_CLOSED, then waits for both threads to end.
  void Shutdown();

  // What the device reported; read by the dialog while it handles status 25.
  const std::optional<std::string>& DeviceName() const { return state_.device_name; }
  const std::optional<std::string>& DeviceVersion() const { return state_.device_version; }
  uint32_t DeviceAddress() const { return link_.DeviceAddress(); }
  uint16_t DevicePort() const { return link_.DevicePort(); }
  // For tests and front ends, read while no operation runs.
  const EngineState& State() const { return state_; }

 private:
  void Run();
  bool StartOperation(uintptr_t request);
  bool AwaitConnect();
  void HandleLinkEvent();
  void RunStep();
  bool Attempt(Status failure, const std::function<bool()>& send, Step successor, bool cleanup);
  void FinishUpdate();
  void EndLink();

  EngineOptions options_;
  EngineState state_;
  SocketLink link_;
  Mailbox mailbox_;
  TimerService timers_;
  TransactionContext ctx_;
  // The step that follows STEP_ACQUIRE_CONTROL; tells the steps which operation runs.
  Step operation_start_ = Step::STEP_IDLE;
  // Set once the running operation has reported its end, success or failure, so that a
  // late frame (the answer to a closing or cleanup request) is neither judged nor runs a
  // step again.
  bool operation_ended_ = false;
  std::thread controller_;
  std::atomic<bool> running_{false};
};

}  // namespace ostrel
