// Counting open files against the open-file limit.
#include "sim/descriptor_budget.h"

#include <sys/resource.h>

#include <filesystem>
#include <fstream>

namespace ostrel {
namespace {

// The loop's epoll, wake-up and timer descriptors, one firmware file being written, and
// room for what the C library opens now and then.
constexpr size_t kReserved = 8;

size_t OpenDescriptors() {
  size_t count = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
       it.increment(error)) {
    ++count;
  }
  return count;
}

// What an unlimited hard limit means in practice: the kernel's ceiling for one process.
rlim_t KernelCeiling() {
  std::ifstream nr_open("/proc/sys/fs/nr_open");
  rlim_t ceiling = 0;
  return nr_open >> ceiling ? ceiling : rlim_t{1} << 20;
}

}  // namespace

DescriptorBudget RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    const rlim_t most = limit.rlim_max == RLIM_INFINITY ? KernelCeiling() : limit.rlim_max;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur < most) {
      rlimit raised{most, limit.rlim_max};
      if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
        limit = raised;
      }
    }
  }
  DescriptorBudget budget;
  budget.limit = limit.rlim_cur == RLIM_INFINITY ? static_cast<size_t>(KernelCeiling())
                                                 : static_cast<size_t>(limit.rlim_cur);
  budget.in_use = OpenDescriptors();
  return budget;
}

size_t DescriptorsOf(const SimOptions& device) { return device.log_path.empty() ? 2 : 3; }

size_t DevicesWithin(const DescriptorBudget& budget, std::span<const SimOptions> devices) {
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

std::string DescriptorShortage(const DescriptorBudget& budget,
                               std::span<const SimOptions> devices) {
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
