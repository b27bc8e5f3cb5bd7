// The open-file limit and the descriptors in use, from the kernel.
#include "platform/open_files.h"

#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <limits>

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

// What an unlimited hard limit means in practice: the kernel's ceiling for one process, as a
// soft limit of "unlimited" is refused.
rlim_t KernelCeiling() {
  std::ifstream nr_open("/proc/sys/fs/nr_open");
  rlim_t ceiling = 0;
  return nr_open >> ceiling ? ceiling : rlim_t{1} << 20;
}

size_t AsSize(rlim_t value) {
  return value > std::numeric_limits<size_t>::max() ? std::numeric_limits<size_t>::max()
                                                    : static_cast<size_t>(value);
}

}  // namespace

OpenFileBudget RaiseOpenFileLimit() {
  OpenFileBudget budget;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    budget.limit = 1024;
  } else {
    const rlim_t most = limit.rlim_max == RLIM_INFINITY ? KernelCeiling() : limit.rlim_max;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur < most) {
      const rlimit raised{most, limit.rlim_max};
      if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    budget.limit = AsSize(limit.rlim_cur == RLIM_INFINITY ? KernelCeiling() : limit.rlim_cur);
  }
  budget.in_use = OpenDescriptors();
  return budget;
}

}  // namespace ostrel
