// The simulated device's own cost per acknowledged frame: a raw client writes a 7 MiB image in
// six multi-frame requests and waits for every acknowledgement, set against a bare loopback
// ping-pong of as many frames in the same run, pair by pair. The simulator's loop thread is
// set against the ping-pong's blocking echo thread, each measured on its own thread's clock.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/blocking_socket.h"
#include "bench/loopback_ping_pong.h"
#include "bench/process_usage.h"
#include "link/io_thread.h"
#include "link/slip.h"
#include "protocol/link_frame.h"
#include "protocol/packet.h"
#include "protocol/requests.h"
#include "sim/device_simulator.h"
#include "tests/sim/sim_client.h"
#include "tests/support/engine_harness.h"

namespace ostrel::bench {
namespace {

using Bytes = std::vector<uint8_t>;
using Seconds = std::chrono::duration<double>;

// Runs a simulator on its own loop thread, brings it into update mode over a plain socket, and
// builds every request before the clock starts. Each iteration sends the whole image, then runs
// the ping-pong for the same number of frames, so the two halves of a pair meet similar machine
// conditions. Only the image transfer counts as the iteration's time; the comparison is reported
// through counters holding medians over the iterations. Request must finish one exchange before
// the next, as both sides share a single connection.
constexpr size_t kPieces = 6;
constexpr size_t kImageBytes = 7 * 0x100000;
// The simulator's CPU per frame against the bare echo server's.
constexpr double kServerCpuTarget = 1.1;

// Port and address are stored in network byte order, hence the conversions.
sockaddr_in LoopbackAddress(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

using sim_test::RequestFrames;

// Builds one piece as a text item naming the part, then the image bytes, and has RequestFrames cut
// it into wire frames. The number is padded to two digits, so piece 3 becomes FIRM:PROG03.
std::vector<Bytes> WriteRequest(size_t piece, std::span<const uint8_t> image) {
  Bytes items;
  const std::string part = "FIRM:PROG" + std::string(piece < 10 ? "0" : "") + std::to_string(piece);
  AppendTextItem(part, items);
  AppendOctetsItem(image, items);
  return RequestFrames(RequestId::REQ_WRITE_FIRMWARE, std::move(items), 2);
}

// The program's side reduced to what the wire asks: write a frame, wait for the answer.
class RawClient {
 public:
  explicit RawClient(uint16_t port) : connection_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // Nagle is turned off so that a short write is not held back until earlier data is
    // acknowledged, which would add waiting to the time per frame. The ping-pong sets the same
    // option on both its ends.
    const sockaddr_in address = LoopbackAddress(port);
    const int on = 1;
    if (connect(connection_.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) !=
            0 ||
        setsockopt(connection_.fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) != 0) {
      throw std::runtime_error("cannot connect to the simulator");
    }
  }

  // Sends every frame, each after the previous one's acknowledgement, and reads the reply.
  bool Request(const std::vector<Bytes>& frames) {
    // In a request of several frames each one, the last included, is answered by two 0xC0 bytes
    // before anything else is sent. A single-frame request gets no such answer and goes straight
    // to the reply. The order of the conditions matters: buffer_ holds the answer only once
    // ReadExactly has succeeded.
    for (size_t i = 0; i < frames.size(); ++i) {
      if (!connection_.SendAll(frames[i]) ||
          (frames.size() > 1 && !(ReadExactly(2) && buffer_[0] == 0xC0 && buffer_[1] == 0xC0))) {
        return false;
      }
    }
    return ReadReply();
  }

 private:
  // Loops because recv may return fewer bytes than asked. It never asks for more than are still
  // due, so a reply arriving right behind the last acknowledgement stays in the socket for
  // ReadReply. A closed connection or an error gives false.
  bool ReadExactly(size_t count) {
    buffer_.resize(count);
    for (size_t done = 0; done < count;) {
      const ssize_t got = recv(connection_.fd(), buffer_.data() + done, count - done, 0);
      if (got <= 0) {
        return false;
      }
      done += static_cast<size_t>(got);
    }
    return true;
  }

  // A whole reply frame; the result is not this benchmark's business, its arrival is.
  bool ReadReply() {
    // SLIP escapes the end marker inside a frame, so two markers mean the opening and closing ones
    // have both arrived. Bytes read past the second are dropped with the local buffer, which
    // relies on the peer sending nothing more until the next request.
    std::array<uint8_t, 512> chunk{};
    Bytes reply;
    while (std::count(reply.begin(), reply.end(), kSlipEnd) < 2) {
      const ssize_t got = recv(connection_.fd(), chunk.data(), chunk.size(), 0);
      if (got <= 0) {
        return false;
      }
      reply.insert(reply.end(), chunk.begin(), chunk.begin() + got);
    }
    return true;
  }

  BlockingSocket connection_;
  // Kept between calls, so the two-byte acknowledgements do not cost an allocation per frame.
  Bytes buffer_;
};

// Sorts its own copy and needs at least one value; seven iterations give index 3.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void BM_AcknowledgedImage(benchmark::State& state) {
  support::TempDir dir;
  SimOptions options;
  // Port 0 lets the system choose a free one, which is read back through Port() after Start().
  options.port = 0;
  options.out_dir = dir.File("device");
  IoThread loop;
  // Declared after the loop it runs on, so it is destroyed first.
  DeviceSimulator simulator(std::move(options), loop.Context());
  if (!simulator.Start()) {
    state.SkipWithError(simulator.StartError().c_str());
    return;
  }
  RawClient client(simulator.Port());
  Bytes open;
  for (const uint8_t b : {0x01, 0x01, 0x80, 0, 0, 0, 0, 0x80, 0, 0, 0, 0}) {
    open.push_back(static_cast<uint8_t>(b));
  }
  Bytes control;
  AppendByteItem(1, control);
  // The requests go out in this order, and the chain stops at the first one that gets no whole
  // reply.
  if (!client.Request(RequestFrames(RequestId::REQ_OPEN_PATHWAY, open, 3)) ||
      !client.Request(RequestFrames(RequestId::REQ_ACQUIRE_CONTROL, control, 1)) ||
      !client.Request(RequestFrames(RequestId::REQ_UPDATE_CHANGEOVER, control, 1))) {
    state.SkipWithError("the simulator did not take the update mode");
    return;
  }
  const Bytes image = support::Pattern(kImageBytes);
  std::vector<std::vector<Bytes>> requests;
  size_t frames = 0;
  for (size_t piece = 0; piece < kPieces; ++piece) {
    // Multiplying before dividing spreads the remainder and leaves no gap: piece 0 is bytes 0 to
    // 1223338, piece 1 runs from there to 2446677, and the last ends exactly at 7340032.
    const size_t begin = kImageBytes * piece / kPieces;
    const size_t end = kImageBytes * (piece + 1) / kPieces;
    requests.push_back(WriteRequest(piece, std::span(image).subspan(begin, end - begin)));
    frames += requests.back().size();
  }
  // Connected here, outside the loop, so its setup is in neither measurement.
  LoopbackPingPong pingpong;

  std::vector<double> sim_us, bare_us, sim_cpu_us, bare_cpu_us, ratios, cpu_ratios;
  const auto per_frame = [&](double s) { return s * 1e6 / static_cast<double>(frames); };
  for (auto _ : state) {
    // The loop's CPU is read before the wall clock starts and again after it stops, because each
    // reading waits for a handler on the loop and would lengthen the elapsed time.
    const double sim_cpu_before = LoopThreadCpuSeconds(loop.Context());
    const auto start = std::chrono::steady_clock::now();
    for (const auto& request : requests) {
      if (!client.Request(request)) {
        state.SkipWithError("the simulator broke the exchange off");
        return;
      }
    }
    const Seconds elapsed = std::chrono::steady_clock::now() - start;
    const double sim_cpu = LoopThreadCpuSeconds(loop.Context()) - sim_cpu_before;
    const PingPongRun bare = pingpong.Run(frames);
    // Manual timing reports just this value, which keeps the ping-pong out of the benchmark's own
    // time.
    state.SetIterationTime(elapsed.count());
    sim_us.push_back(per_frame(elapsed.count()));
    bare_us.push_back(per_frame(bare.elapsed.count()));
    sim_cpu_us.push_back(per_frame(sim_cpu));
    bare_cpu_us.push_back(per_frame(bare.server_cpu_seconds));
    // Ratios are formed within each pair and their median taken later, so a slow spell that hits
    // both halves largely cancels. CPU of 0.033 s against 0.030 s gives 1.1.
    ratios.push_back(elapsed / bare.elapsed);
    cpu_ratios.push_back(sim_cpu / bare.server_cpu_seconds);
  }
  // Request looks only at whether replies arrive, so what the simulator objected to is checked
  // here, before any figure is reported.
  if (!simulator.Violations().empty()) {
    state.SkipWithError("the simulator saw protocol violations");
    return;
  }
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["us/frame"] = Median(sim_us);
  state.counters["bare_us/frame"] = Median(bare_us);
  state.counters["ratio"] = Median(ratios);
  state.counters["sim_cpu_us/frame"] = Median(sim_cpu_us);
  state.counters["server_cpu_us/frame"] = Median(bare_cpu_us);
  state.counters["cpu_ratio"] = Median(cpu_ratios);
  // Shown beside the measured ratio for comparison; nothing here fails when it is exceeded.
  state.counters["cpu_ratio_target"] = kServerCpuTarget;
}

// The fixed, odd iteration count makes each median a value from one real iteration.
BENCHMARK(BM_AcknowledgedImage)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ostrel::bench

BENCHMARK_MAIN();
