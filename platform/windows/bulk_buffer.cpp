// Windows maps such memory on first touch; large pages there need a privilege operators lack.
#include "platform/bulk_buffer.h"

namespace ostrel {

void PrepareToFill(std::span<uint8_t>) {}

}  // namespace ostrel
