// Request handling of the simulated device: pathway, control authority, update mode.
#include "sim/device_state.h"

#include <string_view>

#include "protocol/key_texts.h"
#include "sim/result_codes.h"

namespace ostrel {
namespace {

constexpr uint8_t kSeparator = '=';
constexpr uint8_t kUpdateMode = 1;
constexpr uint8_t kNormalMode = 0;

std::string_view AsText(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "FIRM:BOOT", "FIRM:PROG" or "FIRM:FONT", with or without a two-digit piece number.
bool IsPartText(std::string_view text) {
  if (text.size() != 9 && text.size() != 11) {
    return false;
  }
  const std::string_view part = text.substr(0, 9);
  const bool known = part == "FIRM:BOOT" || part == "FIRM:PROG" || part == "FIRM:FONT";
  return known && (text.size() == 9 || (IsDigit(text[9]) && IsDigit(text[10])));
}

DeviceAnswer Result(int32_t result) {
  DeviceAnswer answer;
  answer.result = result;
  return answer;
}

}  // namespace

void DeviceState::Reset() {
  pathway_open_ = false;
  control_held_ = false;
  update_mode_ = false;
}

DeviceAnswer DeviceState::KeyedText(std::string_view key, std::string_view value) const {
  DeviceAnswer answer;
  std::vector<uint8_t> data(key.begin(), key.end());
  data.push_back(kSeparator);
  data.insert(data.end(), value.begin(), value.end());
  answer.data = std::move(data);
  return answer;
}

DeviceAnswer DeviceState::WriteFirmware(const CheckedRequest& request) const {
  const std::string_view part = AsText(request.items[0].bytes);
  const StoredName name = StoredFileName(part);
  if (!IsPartText(part) || !name.clean || name.file_name.empty()) {
    DeviceAnswer answer = Result(kResultMalformed);
    answer.violations.push_back("part command text of " + std::to_string(part.size()) +
                                " bytes names no firmware part");
    if (!name.clean) {
      answer.violations.push_back("part command text holds characters outside A-Z 0-9 : _");
    }
    return answer;
  }
  if (request.items[1].bytes.empty()) {
    return Result(kResultRefused);
  }
  if (!store_.Store(name.file_name, request.items[1].bytes)) {
    return Result(kResultStoreFailed);
  }
  DeviceAnswer answer;
  answer.stored_file = name.file_name;
  return answer;
}

DeviceAnswer DeviceState::Handle(const CheckedRequest& request) {
  if (!request.request || !request.violations.empty()) {
    return Result(kResultMalformed);
  }
  const auto id = request.request->id;
  if (id != RequestId::REQ_OPEN_PATHWAY && !pathway_open_) {
    return Result(kResultWrongState);
  }
  switch (id) {
    case RequestId::REQ_OPEN_PATHWAY:
      pathway_open_ = true;
      return Result(kResultOk);
    case RequestId::REQ_CLOSE_PATHWAY:
      Reset();
      return Result(kResultOk);
    case RequestId::REQ_ACQUIRE_CONTROL:
      control_held_ = true;
      return Result(kResultOk);
    case RequestId::REQ_RELEASE_CONTROL:
      if (!control_held_) {
        return Result(kResultWrongState);
      }
      control_held_ = false;
      update_mode_ = false;
      return Result(kResultOk);
    case RequestId::REQ_UPDATE_CHANGEOVER: {
      if (!control_held_) {
        return Result(kResultWrongState);
      }
      const uint8_t mode = request.items[0].value;
      if (mode != kUpdateMode && mode != kNormalMode) {
        return Result(kResultRefused);
      }
      update_mode_ = mode == kUpdateMode;
      return Result(kResultOk);
    }
    case RequestId::REQ_WRITE_FIRMWARE:
      if (!control_held_ || !update_mode_) {
        return Result(kResultWrongState);
      }
      return WriteFirmware(request);
    case RequestId::REQ_GET_DEVICE_NAME:
      return KeyedText(kDeviceNameKey, options_.device_name);
    case RequestId::REQ_GET_VERSION: {
      const std::string_view key = AsText(request.items[0].bytes);
      const auto version = options_.versions.find(key);
      if (key.empty() || version == options_.versions.end()) {
        return Result(kResultRefused);
      }
      return KeyedText(key, version->second);
    }
    case RequestId::REQ_READ_VALUE2: {
      DeviceAnswer answer;
      const auto value = Value2Bytes();
      answer.data.emplace(value.begin(), value.end());
      return answer;
    }
  }
  return Result(kResultMalformed);
}

}  // namespace ostrel
