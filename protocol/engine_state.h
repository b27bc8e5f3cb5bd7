// The device-work state of one engine, touched on the controller thread during an operation.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/mailbox.h"
#include "platform/tcp_connection.h"
#include "platform/timer_service.h"
#include "protocol/dialog_view.h"

namespace ostrel {

// STEP_ numbers of the controller's step machine.
enum class Step : uint16_t {
  STEP_IDLE = 0,
  STEP_ACQUIRE_CONTROL = 1,
  STEP_RELEASE_CONTROL = 2,
  STEP_CLOSE_PATHWAY = 3,
  STEP_ENTER_UPDATE = 4,
  STEP_WRITE_WHOLE = 5,
  STEP_WHOLE_DONE = 6,
  STEP_ENTER_UPDATE_PIECES = 7,
  STEP_WRITE_PIECE = 8,
  STEP_PIECES_DONE = 9,
  STEP_GET_DEVICE_NAME = 10,
  STEP_GET_VERSION = 11,
  STEP_READ_VALUE2 = 12,
};

struct EngineState {
  std::array<uint8_t, 8> source_address{};
  std::array<uint8_t, 8> device_hardware_address{};
  std::string firmware_path;
  std::string part_command_text;
  uint8_t firmware_part = 0;
  uint32_t send_size_limit = 0;
  std::string version_key;
  uint8_t failure_code = 0;
  // The last reply timer started; 0 when none was started since the request began.
  TimerId reply_timer = 0;
  // Whether that timer may still expire; a time-out only counts while it is armed.
  bool reply_timer_armed = false;
  // Lent by the dialog: value2_length + 1 bytes.
  uint8_t* value2_buffer = nullptr;
  uint8_t value2_length = 0;
  // Texts the device reported; nullopt until a good reply stored one.
  std::optional<std::string> device_name;
  std::optional<std::string> device_version;
  // Controller values.
  uint16_t step = 0;
  double progress_base = 0.0;
  double progress_span = 100.0;
  int16_t piece_state = -1;
};

// Everything a request, a reply and a time-out need besides the state. Lives in the
// engine; used on the controller thread only.
struct TransactionContext {
  EngineState& state;
  Mailbox& controller;  // the between-frame wait and WM_REPLY_TIMEOUT
  TimerService& timers;
  Mailbox* receive = nullptr;  // where close orders go; null before the link starts
  DialogView* dialog = nullptr;
  std::shared_ptr<TcpConnection> socket{};  // taken over when a connect is reported
  std::chrono::milliseconds reply_timeout{10000};
  std::string settings_path = "update.ini";
  std::function<std::optional<std::array<uint8_t, 8>>()> read_interface_address{};
  // Set when the wait inside a multi-frame request consumed WM_DIALOG_CLOSED, so the
  // controller still ends after that request.
  bool dialog_closed = false;
};

}  // namespace ostrel
