// The open-file limit and the descriptors in use, from the kernel.
#include <sys/resource.h>

#include <filesystem>
#include <fstream>

#include "sim/descriptor_budget.h"

namespace ostrel {
namespace {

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

}  // namespace ostrel
