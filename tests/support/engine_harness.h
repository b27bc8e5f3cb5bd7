// The real engine pointed at the real simulator on loopback, shared by tests and benchmarks:
// a scratch folder, firmware files, a recording front end, and the harness that wires them.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "controller/update_engine.h"
#include "image/firmware_image.h"
#include "image/loaded_image.h"
#include "link/io_thread.h"
#include "protocol/commands.h"
#include "protocol/link_frame.h"
#include "protocol/requests.h"
#include "protocol/transfer_plan.h"
#include "sim/device_simulator.h"
#include "sim/image_maker.h"
#include "tests/support/own_ports.h"
#include "tests/support/sanitized.h"
#include "tests/support/temp_dir.h"

namespace ostrel::support {

inline constexpr uint32_t kMiB = 0x100000;

// The reply time-out of a test that waits for one to pass: short, so that the test does not
// wait long, and stretched where every thread runs slower.
inline constexpr std::chrono::milliseconds kReplyTimeout =
    Stretched(std::chrono::milliseconds(300));

inline uint16_t Id(RequestId id) { return static_cast<uint16_t>(id); }

// The link frames of a REQ_WRITE_FIRMWARE packet for an image of `image_length` bytes.
inline uint32_t WriteFrames(std::string_view part_command, uint32_t image_length) {
  const std::vector<uint8_t> image(image_length);
  const size_t length =
      BuildRequest(RequestId::REQ_WRITE_FIRMWARE, {part_command, std::span<const uint8_t>(image)})
          .value()
          .size();
  return static_cast<uint32_t>((length + kMaxPiece - 1) / kMaxPiece);
}

// A deterministic pattern that differs at every position, so a misplaced range shows.
inline std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = 0x12345678;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return bytes;
}

// The pattern with a readable product name where both a boot and a program image of this size
// keep it, so that the image rules take it for either part; the rest stays the pattern.
inline std::vector<uint8_t> PatternImage(size_t size) {
  std::vector<uint8_t> bytes = Pattern(size);
  constexpr std::string_view kProduct = "Vexo32-K";
  for (const FirmwarePart part : {FirmwarePart::kBoot, FirmwarePart::kProgram}) {
    const auto limit = SendSizeLimitFor(size, part);
    if (!limit) continue;
    const size_t at = ImageLength(size, *limit) - kProductBack;
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), kProductFieldLength, uint8_t{0});
    std::copy(kProduct.begin(), kProduct.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return bytes;
}

// An accepted program image of `size` bytes (1 MiB goes whole, 4 MiB in three pieces) with
// version V3.002 and product Vexo32-K where the image rules read them.
inline std::vector<uint8_t> ProgramImage(uint32_t size = 0x100000) {
  ImageRecipe recipe;
  recipe.size = size;
  return MakeFirmwareImage(recipe).bytes;
}

// ProgramImage(size) written to program.bin in `dir` and read back as a run takes its file;
// null when the file is refused.
inline std::shared_ptr<const FirmwareImage> LoadedProgramImage(const TempDir& dir,
                                                               uint32_t size = 0x100000) {
  const std::string path = dir.File("program.bin");
  WriteFile(path, ProgramImage(size));
  return LoadFirmwareImage(path, FirmwarePart::kProgram).image;
}

// The front end as the engine sees it, recording everything; a test awaits what it expects
// (the waits are hang guards only). `keep_progress` false keeps long runs from growing.
class RecordingEvents : public EngineEvents {
 public:
  explicit RecordingEvents(bool keep_progress = true) : keep_progress_(keep_progress) {}

  void OnStatus(Status status, const DeviceReport& device) override {
    std::lock_guard lock(mutex_);
    statuses_.push_back(Code(status));
    device_ = device;
    changed_.notify_all();
  }
  void OnFinished(const OperationOutcome& outcome, const DeviceReport&) override {
    std::lock_guard lock(mutex_);
    outcomes_.push_back(outcome);
    changed_.notify_all();
  }
  void OnProgress(const TransferProgress& progress) override {
    std::lock_guard lock(mutex_);
    position_ = progress.position;
    if (keep_progress_) progress_.push_back(progress);
    // Only a wait for the bar's position looks at it; waking every waiter at each step of the
    // bar would charge the I/O thread a wake-up some hundred times an update.
    if (position_ >= position_awaited_) changed_.notify_all();
  }
  void OnStatusText(std::string_view text) override {
    std::lock_guard lock(mutex_);
    texts_.emplace_back(text);
  }
  void OnWireFrame(WireDirection direction, std::span<const uint8_t>) override {
    std::lock_guard lock(mutex_);
    ++(direction == WireDirection::kSent ? frames_sent_ : frames_received_);
    // A wake-up per frame would put the waiting thread on the wire's critical path.
    if (frames_sent_ == frames_awaited_) changed_.notify_all();
  }
  void OnIdle() override {
    std::lock_guard lock(mutex_);
    ++idles_;
    changed_.notify_all();
  }

  // Until `code` has been reported `times` times in all; false when it never came.
  bool WaitFor(uint32_t code, size_t times = 1,
               std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      return static_cast<size_t>(std::count(statuses_.begin(), statuses_.end(), code)) >= times;
    });
  }
  // Until `count` statuses have been reported in all.
  bool WaitForCount(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return statuses_.size() >= count; });
  }
  // Until `count` operations have reported how they ended.
  bool WaitForOutcomes(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return outcomes_.size() >= count; });
  }
  // Until the engine has been idle `times` times in all: its operation has ended, and nothing
  // more will be reported.
  bool WaitIdle(size_t times = 1, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return idles_ >= times; });
  }

  // Until the position reported last is at least `position` (0 to 100).
  bool WaitForPosition(int position, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    position_awaited_ = position;
    const bool reached = changed_.wait_for(lock, limit, [&] { return position_ >= position; });
    position_awaited_ = kNoPositionAwaited;
    return reached;
  }
  // Until `count` wire frames have gone out in all.
  bool WaitForFramesSent(uint64_t count,
                         std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    frames_awaited_ = count;
    return changed_.wait_for(lock, limit, [&] { return frames_sent_ >= count; });
  }

  std::vector<uint32_t> Statuses() const {
    std::lock_guard lock(mutex_);
    return statuses_;
  }
  std::vector<OperationOutcome> Outcomes() const {
    std::lock_guard lock(mutex_);
    return outcomes_;
  }
  std::vector<TransferProgress> Progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
  }
  std::vector<int> Positions() const {
    std::lock_guard lock(mutex_);
    std::vector<int> positions;
    for (const auto& p : progress_) positions.push_back(p.position);
    return positions;
  }
  std::vector<std::string> Texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
  }
  DeviceReport Device() const {
    std::lock_guard lock(mutex_);
    return device_;
  }
  size_t Idles() const {
    std::lock_guard lock(mutex_);
    return idles_;
  }
  uint64_t FramesSent() const {
    std::lock_guard lock(mutex_);
    return frames_sent_;
  }

 private:
  const bool keep_progress_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<uint32_t> statuses_;
  std::vector<OperationOutcome> outcomes_;
  std::vector<TransferProgress> progress_;
  std::vector<std::string> texts_;
  DeviceReport device_;
  size_t idles_ = 0;
  int position_ = 0;
  static constexpr int kNoPositionAwaited = std::numeric_limits<int>::max();
  int position_awaited_ = kNoPositionAwaited;
  uint64_t frames_sent_ = 0;
  uint64_t frames_received_ = 0;
  uint64_t frames_awaited_ = 0;
};

inline constexpr std::array<uint8_t, 8> kWorkstationAddress{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
inline constexpr uint32_t kLoopback = 0x7F000001;

// Engine options for tests: a fixed workstation address.
inline EngineOptions TestEngineOptions(std::chrono::milliseconds reply_timeout) {
  EngineOptions options;
  options.reply_timeout = reply_timeout;
  options.read_interface_address = [] { return kWorkstationAddress; };
  return options;
}

// A connect or update job for the device on 127.0.0.1:port. An update's file is read once and
// planned for `device_name`, as a front end does with the name its connect reported; a file
// that cannot be read leaves the job without an image, which the engine refuses.
inline EngineJob ConnectJob(uint16_t port, FirmwarePart part = FirmwarePart::kProgram) {
  EngineJob job;
  job.part = part;
  job.device_address = kLoopback;
  job.device_port = port;
  return job;
}

inline EngineJob UpdateJob(uint16_t port, FirmwarePart part, const std::string& path,
                           const std::optional<std::string>& device_name) {
  EngineJob job = ConnectJob(port, part);
  job.image = LoadFirmwareImage(path, part).image;
  if (job.image) {
    if (auto plan = PlanTransfer(job.image->bytes, part, device_name)) {
      job.plan = std::make_shared<const TransferPlan>(std::move(*plan));
    }
  }
  return job;
}

// One simulator and one engine on its own I/O thread, pointed at it. Members are destroyed in
// reverse: the engine closes before the loop stops, the simulator last.
class EngineHarness {
 public:
  explicit EngineHarness(SimOptions sim_options = {},
                         std::chrono::milliseconds reply_timeout = std::chrono::seconds(3),
                         bool keep_progress = true)
      : events_(keep_progress) {
    sim_options.out_dir = dir_.File("device");
    // RestartSimulator starts the device again on this port.
    started_ = StartBelowEphemeralPorts(1, [&](uint16_t port) {
      SimOptions options = sim_options;
      options.port = port;
      sim_ = std::make_unique<DeviceSimulator>(std::move(options));
      return sim_->Start();
    });
    engine_ =
        std::make_unique<UpdateEngine>(io_.Context(), events_, TestEngineOptions(reply_timeout));
  }

  bool Started() const { return started_; }
  const std::string& StartError() const { return sim_->StartError(); }
  uint16_t Port() const { return sim_->Port(); }

  EngineJob Connect(FirmwarePart part = FirmwarePart::kProgram) const {
    return ConnectJob(Port(), part);
  }
  // Planned for the device that the last connect identified, if any.
  EngineJob Update(FirmwarePart part, const std::string& path) const {
    return UpdateJob(Port(), part, path, events_.Device().name);
  }

  // Writes a firmware file of `size` pattern bytes, with a product name, into the scratch folder.
  std::string Image(const std::string& name, size_t size, std::vector<uint8_t>* bytes = nullptr) {
    auto content = PatternImage(size);
    const std::string path = dir_.File(name);
    WriteFile(path, content);
    if (bytes != nullptr) *bytes = std::move(content);
    return path;
  }

  std::vector<std::string> RequestNames() const {
    std::vector<std::string> names;
    for (const auto& r : sim_->Requests()) names.push_back(r.name);
    return names;
  }

  TempDir& dir() { return dir_; }
  DeviceSimulator& sim() { return *sim_; }
  RecordingEvents& events() { return events_; }
  UpdateEngine& engine() { return *engine_; }
  IoThread& io() { return io_; }
  // Replaces the simulator, on the same port when it is free again.
  void RestartSimulator(SimOptions sim_options) {
    const uint16_t port = sim_->Port();
    sim_.reset();
    sim_options.port = port;
    sim_options.out_dir = dir_.File("device");
    sim_ = std::make_unique<DeviceSimulator>(std::move(sim_options));
    started_ = sim_->Start();
  }

 private:
  TempDir dir_;
  std::unique_ptr<DeviceSimulator> sim_;
  bool started_ = false;
  RecordingEvents events_;
  IoThread io_;
  std::unique_ptr<UpdateEngine> engine_;
};

}  // namespace ostrel::support
