// The status codes the device work reports to the dialog: one name for every number.
#pragma once

#include <cstdint>

namespace ostrel {

enum class Status : uint32_t {
  // A request did not go out, or its answer did not come in time.
  kOpenPathwayNotSent = 1,
  kAcquireControlNotSent = 2,
  kReleaseControlNotSent = 4,
  kChangeoverNotSent = 5,
  kWriteFirmwareNotSent = 6,
  kGetVersionNotSent = 8,
  kGetDeviceNameNotSent = 9,
  kClosePathwayNotSent = 10,
  kReadValue2NotSent = 40,
  // The device refused a request.
  kOpenPathwayFailed = 11,
  kAcquireControlFailed = 12,
  kReleaseControlFailed = 14,
  kChangeoverFailed = 15,
  kWriteFirmwareFailed = 16,
  kGetVersionFailed = 18,
  kGetDeviceNameFailed = 19,
  kClosePathwayFailed = 23,
  kReadValue2Failed = 38,
  kNotInUpdateMode = 67,
  kFirmwareMismatch = 68,
  // Ends of an operation and odd frames.
  kConnected = 25,
  kUpdated = 26,
  kNotIntegerItem = 27,
  kIllegalCommand = 28,
  kConnectFailed = 36,
  kNoFrameQueued = 64,
};

constexpr uint32_t Code(Status status) { return static_cast<uint32_t>(status); }

}  // namespace ostrel
