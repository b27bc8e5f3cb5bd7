// Windows bounds sockets and file handles by memory only, not by a per-process limit.
#include <limits>

#include "sim/descriptor_budget.h"

namespace ostrel {

DescriptorBudget RaiseDescriptorLimit() {
  DescriptorBudget budget;
  budget.limit = std::numeric_limits<size_t>::max();
  return budget;
}

}  // namespace ostrel
