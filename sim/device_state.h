// The simulated device's state across one connection, and what it answers to each request.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/firmware_store.h"
#include "sim/request_checker.h"
#include "sim/sim_options.h"

namespace ostrel {

inline constexpr size_t kValue2Length = 30;

// A pattern that is easy to recognise where it lands: '@', 'A', 'B', … ']'.
constexpr std::array<uint8_t, kValue2Length> Value2Bytes() {
  std::array<uint8_t, kValue2Length> bytes{};
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(0x40 + i);
  }
  return bytes;
}

// What a device keeps of the images written into it, across its connections: the version and
// product each completed image names, by the version key of its part.
struct WrittenImages {
  std::map<std::string, std::string, std::less<>> versions;
  std::map<std::string, std::string, std::less<>> products;
};

struct DeviceAnswer {
  int32_t result = 0;
  std::optional<std::vector<uint8_t>> data;  // the second reply item's content, if any
  std::vector<std::string> violations;
  std::string stored_file;  // the firmware file written, if any
};

class DeviceState {
 public:
  DeviceState(const SimOptions& options, const FirmwareStore& store, WrittenImages& written)
      : options_(options), store_(store), written_(written) {}

  // For a request whose packet passed every check.
  DeviceAnswer Handle(const CheckedRequest& request);
  // A new connection meets a device with its pathway closed.
  void Reset();

 private:
  DeviceAnswer WriteFirmware(const CheckedRequest& request);
  void Remember(std::string_view part, std::span<const uint8_t> image);
  DeviceAnswer KeyedText(std::string_view key, std::string_view value) const;

  const SimOptions& options_;
  const FirmwareStore& store_;
  WrittenImages& written_;
  bool pathway_open_ = false;
  bool control_held_ = false;
  bool update_mode_ = false;
};

}  // namespace ostrel
