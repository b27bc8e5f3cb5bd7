// One firmware-sized request over the real link to the simulator on loopback. Every frame
// waits for the device's acknowledgement, which travels the readiness loop, the receive
// thread and the controller mailbox exactly as it does in the program.
#include <benchmark/benchmark.h>
#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "link/socket_link.h"
#include "platform/messages.h"
#include "protocol/commands.h"
#include "protocol/link_frame.h"
#include "protocol/requests.h"
#include "protocol/transaction.h"
#include "sim/device_simulator.h"

namespace ostrel::bench {
namespace {

constexpr auto kHangGuard = std::chrono::seconds(30);
constexpr uint8_t kUpdateMode = 1;

SimOptions LoopbackSimulator(const TempDir& dir) {
  SimOptions options;
  options.port = 0;
  options.out_dir = dir.File("device");
  return options;
}

// The controller's side of one connection: the state, mailbox, timers and link the engine
// owns, without the engine's step machine, so that a request can be sent and answered alone.
class ControllerLink {
 public:
  ControllerLink()
      : simulator_(LoopbackSimulator(dir_)),
        ctx_{.state = state_, .controller = mailbox_, .timers = timers_} {
    if (!simulator_.Start()) {
      throw std::runtime_error("simulator: " + simulator_.StartError());
    }
    ctx_.dialog = &statuses_;
    ctx_.settings_path = dir_.File("update.ini");
    ctx_.read_interface_address = [] { return kWorkstationAddress; };
    link_.SetDeviceAddress(INADDR_LOOPBACK);
    link_.SetDevicePort(simulator_.Port());
    ctx_.receive = link_.StartLink(mailbox_);
    if (ctx_.receive == nullptr) {
      throw std::runtime_error("the link did not start");
    }
    ctx_.receive->Post({WM_LINK_CONTROL, static_cast<uintptr_t>(LinkControl::kConnect), 0});
    if (!AwaitConnect()) {
      throw std::runtime_error("no connection to the simulator");
    }
    ctx_.socket = link_.CurrentSocket();
  }

  // Opens the pathway, takes control and switches the device to update mode, so that it
  // accepts firmware.
  bool PrepareForFirmware() {
    return Exchange([this] { return SendOpenPathway(ctx_); }) &&
           Exchange([this] { return SendAcquireControl(ctx_); }) &&
           Exchange([this] { return SendUpdateChangeover(ctx_, kUpdateMode); });
  }

  // Sends one request and awaits the device's reply; true when the device accepted it.
  bool Exchange(const std::function<bool()>& send) {
    // A step that a refused reply resets to idle, and one that leaves the bar alone.
    state_.step = static_cast<uint16_t>(Step::STEP_WRITE_WHOLE);
    if (!send()) {
      return false;
    }
    for (;;) {
      const auto message = mailbox_.GetFor(kHangGuard);
      if (!message || message->message == WM_REPLY_TIMEOUT) {
        return false;
      }
      if (message->message != WM_LINK_EVENT) {
        continue;
      }
      auto frame = link_.TakeFrame();
      if (!frame) {
        continue;  // an acknowledgement; the reply is still to come
      }
      return RunReplyPath(ctx_, std::move(frame->bytes)) == ReplyPath::kHandOver &&
             state_.step != static_cast<uint16_t>(Step::STEP_IDLE);
    }
  }

  TransactionContext& context() { return ctx_; }
  const DeviceSimulator& simulator() const { return simulator_; }

 private:
  bool AwaitConnect() {
    for (;;) {
      const auto message = mailbox_.GetFor(kHangGuard);
      if (!message) {
        return false;
      }
      if (message->message == WM_LINK_EVENT &&
          message->lParam == static_cast<intptr_t>(LinkEventSource::kConnect)) {
        return message->wParam == static_cast<uintptr_t>(LinkEvent::kConnectedOrFrame);
      }
    }
  }

  TempDir dir_;
  DeviceSimulator simulator_;
  StatusQueue statuses_;
  EngineState state_;
  Mailbox mailbox_;
  TimerService timers_;
  SocketLink link_;
  TransactionContext ctx_;
};

size_t FramesFor(size_t packet_length) { return (packet_length + kMaxPiece - 1) / kMaxPiece; }

void ReportFrames(benchmark::State& state, uint64_t per_request, uint64_t sent,
                  std::chrono::duration<double> total) {
  state.counters["frames"] = static_cast<double>(per_request);
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kIsRate);
  state.counters["us/frame"] = total.count() * 1e6 / static_cast<double>(sent);
}

void BM_FirmwareRequest1MiB(benchmark::State& state) {
  ControllerLink link;
  if (!link.PrepareForFirmware()) {
    state.SkipWithError("the simulator refused to enter update mode");
    return;
  }
  const auto packet = BuildWriteFirmwarePacket("FIRM:PROG", PatternBytes(kMebibyte));
  if (!packet) {
    state.SkipWithError("no packet");
    return;
  }
  const uint16_t bulk_flag = HeaderOf(RequestId::REQ_WRITE_FIRMWARE).bulk_flag;
  const uint64_t frames_before = link.simulator().FramesReceived();
  std::chrono::duration<double> total{};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!link.Exchange([&] { return SendRequest(link.context(), *packet, bulk_flag); })) {
      state.SkipWithError("the firmware request was not accepted");
      break;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
    total += elapsed;
  }
  const uint64_t frames = link.simulator().FramesReceived() - frames_before;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(packet->size()));
  ReportFrames(state, FramesFor(packet->size()), frames, total);
  if (!link.simulator().Violations().empty()) {
    state.SkipWithError("the simulator saw protocol violations");
  }
}
BENCHMARK(BM_FirmwareRequest1MiB)->Unit(benchmark::kMillisecond)->UseManualTime();

// The same number of frames as a bare client and server exchange them: what loopback alone
// costs for the request above.
void BM_LoopbackPingPong1MiB(benchmark::State& state) {
  const auto packet = BuildWriteFirmwarePacket("FIRM:PROG", PatternBytes(kMebibyte));
  const uint64_t frames = FramesFor(packet->size());
  LoopbackPingPong pingpong;
  std::chrono::duration<double> total{};
  for (auto _ : state) {
    const std::chrono::duration<double> elapsed = pingpong.Run(frames);
    state.SetIterationTime(elapsed.count());
    total += elapsed;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(packet->size()));
  ReportFrames(state, frames, frames * state.iterations(), total);
}
BENCHMARK(BM_LoopbackPingPong1MiB)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
}  // namespace ostrel::bench

BENCHMARK_MAIN();
