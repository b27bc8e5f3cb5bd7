// What a finished run amounts to: the exit status, and whether a device already runs an image.
#include "cli/run_result.h"

#include <algorithm>

#include "cli/exit_codes.h"

namespace ostrel::cli {
namespace {

std::string_view Shown(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\0' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

int ExitStatusFor(const std::vector<DeviceResult>& results, bool single_device, bool interrupted) {
  if (interrupted) return kExitInterrupted;
  const auto failed = std::find_if(results.begin(), results.end(), [](const DeviceResult& r) {
    return r.outcome == DeviceOutcome::kFailed;
  });
  if (failed == results.end()) return kExitOk;
  if (!single_device) return kExitSomeFailed;
  // A status of 0 would read as success; no failure is ever reported with it.
  return failed->status == 0 ? kExitSomeFailed : failed->status;
}

bool ShowsSameVersion(std::string_view device_version, std::string_view image_version) {
  const auto device = Shown(device_version);
  return !device.empty() && device == Shown(image_version);
}

}  // namespace ostrel::cli
