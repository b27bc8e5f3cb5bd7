// Whether this process may open the descriptors that the devices it is asked for hold.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "sim/sim_options.h"

namespace ostrel {

struct DescriptorBudget {
  size_t limit = 0;   // the open-file limit in force
  size_t in_use = 0;  // descriptors open before any device
};

// Raises the open-file limit to the most the system lets this process have, and says what it
// is then and how much of it is taken.
DescriptorBudget RaiseDescriptorLimit();

// Held by one serving device: its listening socket, its one connection, its log file if any.
size_t DescriptorsOf(const SimOptions& device);

// How many of `devices`, from the first, fit beside the event loop's own descriptors and the
// one firmware file written at a time.
size_t DevicesWithin(const DescriptorBudget& budget, std::span<const SimOptions> devices);

// Empty when every device fits; otherwise what is missing and how many devices can be served.
std::string DescriptorShortage(const DescriptorBudget& budget, std::span<const SimOptions> devices);

}  // namespace ostrel
