// The work either end does for one image frame, without the wire: the program builds the frame
// and takes its acknowledgement, the simulator splits, decodes, checks and joins it. One
// piece of a 7 MiB image in six, frame by frame; items_per_second counts frames.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "link/frame_splitter.h"
#include "protocol/outgoing_request.h"
#include "protocol/packet.h"
#include "protocol/requests.h"
#include "sim/packet_assembler.h"
#include "sim/request_frame_reader.h"
#include "tests/sim/sim_client.h"
#include "tests/support/engine_harness.h"

namespace ostrel::bench {
namespace {

// Two benchmarks time in-memory frame handling over the same pattern of 1,223,338 bytes, which is
// 7 * 1,048,576 / 6 with the remainder dropped. Each prepares its input before the timed loop,
// passes over every frame of the request once per iteration, and adds the frame count to a total
// that becomes the item count. The inbound one feeds ready-made frames to a reader whose callback
// hands each to an assembler; the outbound one writes each frame and then feeds an acknowledgement
// to a splitter.
constexpr size_t kPieceBytes = 7 * 0x100000 / 6;

std::vector<std::vector<uint8_t>> PieceFrames() {
  std::vector<uint8_t> items;
  AppendTextItem("FIRM:PROG00", items);
  AppendOctetsItem(support::Pattern(kPieceBytes), items);
  return sim_test::RequestFrames(RequestId::REQ_WRITE_FIRMWARE, std::move(items), 2);
}

void BM_SimulatorFrameIn(benchmark::State& state) {
  const auto frames = PieceFrames();
  size_t handled = 0;
  for (auto _ : state) {
    // Built anew in each iteration, so a pass starts with no state from the one before; their
    // construction is part of the measured time.
    RequestFrameReader reader;
    PacketAssembler assembler(sim_test::kBroadcast);
    for (const auto& frame : frames) {
      reader.Feed(
          frame,
          [&](std::span<const uint8_t> wire) {
            FrameResult result = assembler.AddFrame(wire);
            benchmark::DoNotOptimize(result);
            return true;
          },
          [](std::string) {});
    }
    handled += frames.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(handled));
}
BENCHMARK(BM_SimulatorFrameIn)->Unit(benchmark::kMillisecond);

void BM_ProgramFrameOut(benchmark::State& state) {
  const std::vector<uint8_t> image = support::Pattern(kPieceBytes);
  ByteBuffer head;
  AppendTextItem("FIRM:PROG00", head);
  // The checksum is computed here, outside the loop, so its cost is not in the figures.
  auto packet = BuildRequestPacketAround(head, image, Checksum8(image), 2, 0, 0, 0,
                                         static_cast<uint16_t>(RequestId::REQ_WRITE_FIRMWARE));
  const OutgoingRequest request(*packet, 1, HardwareAddresses{});
  // This buffer and the splitter serve all frames of all iterations, so their setup is not timed.
  std::vector<uint8_t> wire;
  FrameSplitter splitter;
  const std::array<uint8_t, 2> ack{0xC0, 0xC0};
  size_t handled = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < request.FrameCount(); ++i) {
      benchmark::DoNotOptimize(request.WireFrameInto(i, wire));
      splitter.Feed(ack, [](std::span<const uint8_t> frame) { benchmark::DoNotOptimize(frame); });
    }
    handled += request.FrameCount();
  }
  state.SetItemsProcessed(static_cast<int64_t>(handled));
}
BENCHMARK(BM_ProgramFrameOut)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ostrel::bench

BENCHMARK_MAIN();
