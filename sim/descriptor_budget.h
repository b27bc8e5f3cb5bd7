// Whether this process may open the descriptors that the devices it is asked for hold
// (the budget from RaiseOpenFileLimit, read before any device).
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "platform/open_files.h"
#include "sim/sim_options.h"

namespace ostrel {

// Held by one serving device: its listening socket, its one connection, its log file if any.
size_t DescriptorsOf(const SimOptions& device);

// How many of `devices`, from the first, fit beside the event loop's own descriptors and the
// one firmware file written at a time.
size_t DevicesWithin(const OpenFileBudget& budget, std::span<const SimOptions> devices);

// Empty when every device fits; otherwise what is missing and how many devices can be served.
std::string DescriptorShortage(const OpenFileBudget& budget, std::span<const SimOptions> devices);

}  // namespace ostrel
