// Counting open files against the open-file limit.
#include "sim/descriptor_budget.h"

namespace ostrel {
namespace {

// The loop's epoll, wake-up and timer descriptors, one firmware file being written, and
// room for what the C library opens now and then.
constexpr size_t kReserved = 8;

}  // namespace

size_t DescriptorsOf(const SimOptions& device) { return device.log_path.empty() ? 2 : 3; }

size_t DevicesWithin(const OpenFileBudget& budget, std::span<const SimOptions> devices) {
  const size_t taken = budget.in_use + kReserved;
  size_t room = budget.limit > taken ? budget.limit - taken : 0;
  size_t fitting = 0;
  for (const SimOptions& device : devices) {
    const size_t needed = DescriptorsOf(device);
    if (needed > room) {
      break;
    }
    room -= needed;
    ++fitting;
  }
  return fitting;
}

std::string DescriptorShortage(const OpenFileBudget& budget, std::span<const SimOptions> devices) {
  const size_t fitting = DevicesWithin(budget, devices);
  if (fitting == devices.size()) {
    return {};
  }
  size_t needed = kReserved;
  for (const SimOptions& device : devices) {
    needed += DescriptorsOf(device);
  }
  return "cannot serve " + std::to_string(devices.size()) + " devices: they need " +
         std::to_string(needed) + " open files beside the " + std::to_string(budget.in_use) +
         " open already, and the open-file limit is " + std::to_string(budget.limit) +
         ", the most this system allows; it can serve at most " + std::to_string(fitting) +
         " devices (a higher hard limit, ulimit -Hn, makes room for more)";
}

}  // namespace ostrel
