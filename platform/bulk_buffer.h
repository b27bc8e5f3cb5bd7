// Memory of many mebibytes that is about to be filled whole, as a firmware image read at once.
#pragma once

#include <cstdint>
#include <span>

namespace ostrel {

// Asks the system to back the memory with large pages where whole ones fit, and to map it all
// now rather than page by page as it is first written: in a virtual machine each first touch of
// a small page can cost as much as a loopback round trip. Only a request; where the system
// cannot, the memory is mapped on first touch as before.
void PrepareToFill(std::span<uint8_t> memory);

}  // namespace ostrel
