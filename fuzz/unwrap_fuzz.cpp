// Feeds arbitrary wire bytes to the receive-side decoders and checks that SLIP round-trips.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "link/slip.h"
#include "protocol/link_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);

  if (const auto packet = ostrel::UnwrapFrame(input); packet && size > 2) {
    // A packet can only come out of the bytes between the frame's header and its checksum.
    if (packet->size() + ostrel::kLinkFrameOverhead > size) {
      std::abort();
    }
  }

  const std::ptrdiff_t bound = ostrel::SlipDecodedLength(input);
  if (const auto decoded = ostrel::SlipDecode(input)) {
    if (bound <= 0 || decoded->size() > static_cast<size_t>(bound)) {
      std::abort();
    }
  }

  if (!input.empty()) {
    const auto wire = ostrel::SlipEncode(input);
    if (!wire || wire->size() != ostrel::SlipEncodedLength(input) ||
        ostrel::SlipDecode(*wire) != std::optional(std::vector(input.begin(), input.end()))) {
      std::abort();
    }
  }
  return 0;
}
