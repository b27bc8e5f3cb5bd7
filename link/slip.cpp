// SLIP byte stuffing: wire frames are the link frame between two END bytes, with END and ESC
// escaped.
#include "link/slip.h"

#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ostrel {
namespace {

// Every image frame of an update is encoded by the program and decoded by the device, and
// END and ESC are rare in them, so the loops look at sixteen bytes at once where the processor
// can, then at eight, and only fall back to single bytes near a special one.
#if defined(__SSE2__)
using Block = __m128i;
inline constexpr size_t kBlock = sizeof(Block);

Block LoadBlock(const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const Block*>(at)); }

void StoreBlock(uint8_t* at, Block b) { _mm_storeu_si128(reinterpret_cast<Block*>(at), b); }

Block BlockEqual(Block b, uint8_t value) {
  return _mm_cmpeq_epi8(b, _mm_set1_epi8(static_cast<char>(value)));
}

// Bit i set where byte i of the block is marked.
unsigned MarkedBits(Block marked) { return static_cast<unsigned>(_mm_movemask_epi8(marked)); }

Block BlockEndOrEsc(Block b) {
  return _mm_or_si128(BlockEqual(b, kSlipEnd), BlockEqual(b, kSlipEsc));
}
#endif

using Word = uint64_t;
inline constexpr size_t kWord = sizeof(Word);
inline constexpr Word kOnes = ~Word{0} / 0xFF;
inline constexpr Word kLow7 = kOnes * 0x7F;

Word Load(const uint8_t* at) {
  Word w;
  std::memcpy(&w, at, kWord);
  return w;
}

// 0x80 in exactly those bytes of w that equal value, 0 elsewhere.
Word BytesEqual(Word w, uint8_t value) {
  const Word x = w ^ (kOnes * value);
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// How many bytes BytesEqual marked: each marked byte becomes 1, and the multiplication sums
// them into the top byte. Without a popcount instruction std::popcount is a library call per word.
size_t CountMarked(Word marked) { return static_cast<size_t>(((marked >> 7) * kOnes) >> 56); }

Word EndOrEsc(Word w) { return BytesEqual(w, kSlipEnd) | BytesEqual(w, kSlipEsc); }

Word EscapedCode(Word w) { return BytesEqual(w, kSlipEscEnd) | BytesEqual(w, kSlipEscEsc); }

uint8_t* EncodeByte(uint8_t b, uint8_t* out) {
  if (b == kSlipEnd) {
    *out++ = kSlipEsc;
    *out++ = kSlipEscEnd;
  } else if (b == kSlipEsc) {
    *out++ = kSlipEsc;
    *out++ = kSlipEscEsc;
  } else {
    *out++ = b;
  }
  return out;
}

// The delimiters are never part of an escape pair: the decoder skips them unseen, so the bound
// must not let a first-byte ESC swallow the byte after it, or the output could outgrow it.
std::ptrdiff_t InteriorSymbols(std::span<const uint8_t> interior) {
  const uint8_t* p = interior.data();
  const size_t n = interior.size();
  size_t pairs = 0;
  size_t i = 0;
  for (; i + kWord < n; i += kWord) {
    pairs += CountMarked(BytesEqual(Load(p + i), kSlipEsc) & EscapedCode(Load(p + i + 1)));
  }
  for (; i + 1 < n; ++i) {
    pairs += p[i] == kSlipEsc && (p[i + 1] == kSlipEscEnd || p[i + 1] == kSlipEscEsc);
  }
  return static_cast<std::ptrdiff_t>(n - pairs);
}

}  // namespace

size_t SlipEncodedLength(std::span<const uint8_t> frame) {
  if (frame.empty()) {
    return 0;
  }
  const uint8_t* p = frame.data();
  const size_t n = frame.size();
  size_t specials = 0;
  size_t i = 0;
#if defined(__SSE2__)
  // A marked byte is -1, so subtracting it counts it in its lane; a lane holds at most 255,
  // so the counts are summed up before that many blocks have passed.
  constexpr size_t kBlocksPerSum = 255;
  while (i + kBlock <= n) {
    Block counts = _mm_setzero_si128();
    for (size_t blocks = 0; blocks < kBlocksPerSum && i + kBlock <= n; ++blocks, i += kBlock) {
      counts = _mm_sub_epi8(counts, BlockEndOrEsc(LoadBlock(p + i)));
    }
    const Block sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    specials += static_cast<size_t>(_mm_cvtsi128_si32(sums)) +
                static_cast<size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  for (; i + kWord <= n; i += kWord) {
    specials += CountMarked(EndOrEsc(Load(p + i)));
  }
  for (; i < n; ++i) {
    specials += p[i] == kSlipEnd || p[i] == kSlipEsc;
  }
  return n + specials + 2;
}

std::optional<std::vector<uint8_t>> SlipEncode(std::span<const uint8_t> frame) {
  std::vector<uint8_t> wire;
  if (!SlipEncodeInto(frame, wire)) {
    return std::nullopt;
  }
  return wire;
}

bool SlipEncodeInto(std::span<const uint8_t> frame, std::vector<uint8_t>& wire) {
  const size_t size = SlipEncodedLength(frame);
  if (size == 0) {
    wire.clear();
    return false;
  }
  wire.resize(size);
  uint8_t* out = wire.data();
  *out++ = kSlipEnd;
  const uint8_t* in = frame.data();
  const uint8_t* const end = in + frame.size();
#if defined(__SSE2__)
  // Never fewer bytes left out than in, so a whole block always fits where it is stored; the
  // bytes after a special one are written again from the next block.
  while (end - in >= static_cast<std::ptrdiff_t>(kBlock)) {
    const Block b = LoadBlock(in);
    const unsigned specials = MarkedBits(BlockEndOrEsc(b));
    StoreBlock(out, b);
    if (specials == 0) {
      in += kBlock;
      out += kBlock;
      continue;
    }
    const int plain = std::countr_zero(specials);
    in += plain;
    out = EncodeByte(*in++, out + plain);
  }
#endif
  while (end - in >= static_cast<std::ptrdiff_t>(kWord)) {
    const Word w = Load(in);
    if (EndOrEsc(w) == 0) {
      std::memcpy(out, &w, kWord);
      out += kWord;
      in += kWord;
    } else {
      for (size_t k = 0; k < kWord; ++k) {
        out = EncodeByte(*in++, out);
      }
    }
  }
  while (in < end) {
    out = EncodeByte(*in++, out);
  }
  *out = kSlipEnd;
  return true;
}

std::ptrdiff_t SlipDecodedLength(std::span<const uint8_t> wire) {
  if (wire.empty()) {
    return 0;
  }
  if (wire.size() == 1) {
    return -1;
  }
  return InteriorSymbols(wire.subspan(1, wire.size() - 2));
}

std::optional<std::vector<uint8_t>> SlipDecode(std::span<const uint8_t> wire) {
  std::vector<uint8_t> frame;
  if (!SlipDecodeInto(wire, frame)) {
    return std::nullopt;
  }
  return frame;
}

bool SlipDecodeInto(std::span<const uint8_t> wire, std::vector<uint8_t>& frame) {
  // The bound is positive exactly when something lies between the delimiters; no decoded frame
  // outgrows those bytes, so they size it without a counting pass over every received frame.
  if (wire.size() < 3) {
    frame.clear();
    return false;
  }
  frame.resize(wire.size() - 2);
  uint8_t* out = frame.data();
  const uint8_t* in = wire.data() + 1;
  const uint8_t* const end = wire.data() + wire.size() - 1;
#if defined(__SSE2__)
  // The output never runs ahead of the input, so a whole block always fits where it is
  // stored; the bytes after an escape are written again from the next block.
  while (end - in >= static_cast<std::ptrdiff_t>(kBlock)) {
    const Block b = LoadBlock(in);
    const unsigned escapes = MarkedBits(BlockEqual(b, kSlipEsc));
    StoreBlock(out, b);
    if (escapes == 0) {
      in += kBlock;
      out += kBlock;
      continue;
    }
    const int plain = std::countr_zero(escapes);
    in += plain + 1;
    out += plain;
    if (in < end && *in == kSlipEscEnd) {
      *out++ = kSlipEnd;
      ++in;
    } else if (in < end && *in == kSlipEscEsc) {
      *out++ = kSlipEsc;
      ++in;
    }
  }
#endif
  while (in < end) {
    if (end - in >= static_cast<std::ptrdiff_t>(kWord)) {
      const Word w = Load(in);
      if (BytesEqual(w, kSlipEsc) == 0) {
        std::memcpy(out, &w, kWord);
        out += kWord;
        in += kWord;
        continue;
      }
    }
    const uint8_t b = *in++;
    if (b != kSlipEsc) {
      *out++ = b;
    } else if (in < end && *in == kSlipEscEnd) {
      *out++ = kSlipEnd;
      ++in;
    } else if (in < end && *in == kSlipEscEsc) {
      *out++ = kSlipEsc;
      ++in;
    }
  }
  frame.resize(static_cast<size_t>(out - frame.data()));
  return true;
}

}  // namespace ostrel
