// Feeds a byte stream to the frame splitter whole and in input-derived chunks:
// every frame handed out is delimited, bounded, free of inner delimiters, and the same frames
// come out however the stream was cut into reads.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "link/frame_splitter.h"
#include "link/slip.h"

namespace {

using Frames = std::vector<std::vector<uint8_t>>;

void Check(std::span<const uint8_t> frame) {
  if (frame.size() < 2 || frame.size() > ostrel::FrameSplitter::kMaxWireFrame ||
      frame.front() != ostrel::kSlipEnd || frame.back() != ostrel::kSlipEnd ||
      std::find(frame.begin() + 1, frame.end() - 1, ostrel::kSlipEnd) != frame.end() - 1) {
    std::abort();
  }
}

// Cuts the stream at the lengths that `next` gives, feeding one splitter.
template <typename NextLength>
Frames Split(std::span<const uint8_t> stream, NextLength next) {
  ostrel::FrameSplitter splitter;
  Frames frames;
  for (size_t at = 0; at < stream.size();) {
    const size_t n = std::min(next(), stream.size() - at);
    splitter.Feed(stream.subspan(at, n), [&frames](std::span<const uint8_t> frame) {
      Check(frame);
      frames.emplace_back(frame.begin(), frame.end());
    });
    at += n;
  }
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) {
    return 0;
  }
  // The first two bytes choose the chunking; the rest is the stream. Chunks run from one
  // byte (every cut next to a delimiter too) up to an input-chosen width.
  uint32_t x = (uint32_t{data[0]} << 8 | data[1]) * 2654435761u + 1;
  const size_t widest = size_t{data[0]} % 97 + 1;
  const std::span<const uint8_t> stream(data + 2, size - 2);

  const Frames whole = Split(stream, [&stream] { return std::max<size_t>(stream.size(), 1); });
  const Frames chunked = Split(stream, [&x, widest] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return (x & 0x100) != 0 ? 1 : size_t{x} % widest + 1;
  });
  if (chunked != whole) {
    std::abort();
  }
  return 0;
}
