// Which devices a run works on: --device texts and --devices files, checked before any traffic.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/device_address.h"

namespace ostrel {

struct DeviceTarget {
  uint32_t address = 0;  // IPv4, host order
  uint16_t port = 0;
  // The MACaddress setting for this device alone; the settings file's when absent.
  std::optional<std::array<uint8_t, 8>> hardware_address;

  // "ADDR:PORT", the name of the device in every output.
  std::string Label() const;
  friend bool operator==(const DeviceTarget&, const DeviceTarget&) = default;
};

struct DeviceListResult {
  std::vector<DeviceTarget> devices;
  std::string error;  // empty when the whole input was accepted
};

// "ADDR[:PORT]" as given to --device; an address no device can have is refused with the reason.
DeviceListResult ParseDeviceAddressPort(std::string_view text, uint16_t default_port);
// A --devices file: "ADDR[:PORT] [MAC]" a line, blank lines and '#' comments ignored. An
// error names the source and the line number.
DeviceListResult ParseDeviceList(std::string_view text, std::string_view source,
                                 uint16_t default_port);
// The inverse of ParseDeviceList: one "ADDR:PORT" a line, with the device's own MAC when it
// has one, after the given comment lines (each written with "# " before it).
std::string FormatDeviceList(const std::vector<DeviceTarget>& devices,
                             const std::vector<std::string>& comments = {});
// The label of the first device listed twice (same address and port), or empty.
std::string FindDuplicate(const std::vector<DeviceTarget>& devices);

}  // namespace ostrel
