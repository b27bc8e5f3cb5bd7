// Throughput of the SLIP codec and of building a firmware-sized request packet.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "link/slip.h"
#include "protocol/packet.h"

namespace {

// Measures three in-memory steps on 1 MiB of pseudo-random bytes: SLIP encoding, SLIP decoding and
// request building. Each benchmark prepares its input before the timed loop, keeps results alive
// with DoNotOptimize, and derives throughput from input size times iterations.
constexpr size_t kMebibyte = size_t{1} << 20;

// Uniform bytes, so END and ESC turn up at their natural rate of 2 in 256.
std::vector<uint8_t> RandomBytes(size_t size) {
  // The fixed seed repeats the same bytes on every call, so runs stay comparable.
  std::mt19937 random(12302);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) {
    b = static_cast<uint8_t>(byte(random));
  }
  return bytes;
}

void BM_SlipEncode(benchmark::State& state) {
  const std::vector<uint8_t> frame = RandomBytes(kMebibyte);
  for (auto _ : state) {
    auto wire = ostrel::SlipEncode(frame);
    benchmark::DoNotOptimize(wire);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_SlipEncode);

void BM_SlipDecode(benchmark::State& state) {
  // Escaping doubles about 2 in 256 bytes, so the wire form is roughly 8192 bytes longer than the
  // frame. The rate below counts these wire bytes, whereas encoding counts unescaped ones.
  const std::vector<uint8_t> wire = *ostrel::SlipEncode(RandomBytes(kMebibyte));
  for (auto _ : state) {
    auto frame = ostrel::SlipDecode(wire);
    benchmark::DoNotOptimize(frame);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * wire.size()));
}
BENCHMARK(BM_SlipDecode);

void BM_BuildRequestPacket(benchmark::State& state) {
  const std::vector<uint8_t> image = RandomBytes(kMebibyte);
  for (auto _ : state) {
    // A fresh buffer each iteration keeps items from accumulating, and puts its allocations inside
    // the timing.
    ostrel::ByteBuffer buffer;
    const bool built = ostrel::AppendTextItem("FIRM:PROG", buffer) &&
                       ostrel::AppendOctetsItem(image, buffer) &&
                       ostrel::BuildRequestPacket(buffer, 2, 0x8000, 2, 0, 6);
    benchmark::DoNotOptimize(built);
    benchmark::DoNotOptimize(buffer);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_BuildRequestPacket);

}  // namespace

BENCHMARK_MAIN();
