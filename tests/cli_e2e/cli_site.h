// ostrel-update-cli run as a process against a site of simulated devices on loopback, and
// reading back what it wrote and what the devices received.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_e2e/cli_process.h"
#include "sim/sim_fleet.h"
#include "support/engine_harness.h"
#include "support/json_event_schema.h"

namespace ostrel::support {

using nlohmann::json;

// The exit statuses as the README gives them, written out so that a status the program changes
// fails here.
inline constexpr int kExitUsage = 100;
inline constexpr int kExitOutputLost = 104;
inline constexpr int kExitInterrupted = 130;

// Every line one object of the documented schema, the summary last; nullopt otherwise.
inline std::optional<std::vector<json>> ParseEvents(const std::string& out) {
  std::vector<json> events;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const json event = json::parse(line, nullptr, false);
    const auto conforms = IsSchemaEvent(event);
    if (event.is_discarded() || !conforms) {
      ADD_FAILURE() << line << "\n" << conforms.message();
      return std::nullopt;
    }
    events.push_back(event);
  }
  if (events.empty() || events.back()["event"] != "summary") {
    ADD_FAILURE() << "no summary at the end:\n" << out;
    return std::nullopt;
  }
  return events;
}

// The result or skipped event that ended each device, by the device's label.
inline std::map<std::string, json> EndsByDevice(const std::vector<json>& events) {
  std::map<std::string, json> ends;
  for (const auto& event : events) {
    if (event["event"] == "result" || event["event"] == "skipped") {
      EXPECT_TRUE(ends.emplace(event["device"], event).second) << "two ends: " << event;
    }
  }
  return ends;
}

// A terminal for the program: what it shows is read all along, as a terminal does, so that
// the program never waits on a full one; hanging up leaves it writing to nothing.
class Terminal {
 public:
  Terminal() {
    screen_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (screen_ < 0 || ::grantpt(screen_) != 0 || ::unlockpt(screen_) != 0) return;
    program_ = ::open(::ptsname(screen_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (program_ >= 0) reader_ = std::thread([this] { Read(); });
  }
  ~Terminal() {
    HangUp();
    ProgramStarted();
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool Opened() const { return program_ >= 0; }
  // The window's size as the program reads it from its side.
  bool Resize(unsigned short rows, unsigned short columns) {
    winsize size{};
    size.ws_row = rows;
    size.ws_col = columns;
    return ::ioctl(screen_, TIOCSWINSZ, &size) == 0;
  }
  // The program's side, for its standard output.
  int Program() const { return program_; }
  // The program holds its side now; the test lets go of its own.
  void ProgramStarted() {
    if (program_ >= 0) ::close(program_);
    program_ = -1;
  }
  // Everything shown so far; the terminal is gone afterwards.
  std::string HangUp() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (screen_ >= 0) ::close(screen_);
    screen_ = -1;
    return Shown();
  }
  std::string Shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  // Until the program has shown `text`, or ended and shown all it will.
  bool AwaitShown(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(30)) {
    return PollUntil([&] { return Shown().find(text) != std::string::npos; }, limit);
  }

 private:
  void Read() {
    char buffer[4096];
    while (!stop_) {
      pollfd ready{screen_, POLLIN, 0};
      if (::poll(&ready, 1, 20) <= 0) continue;
      const ssize_t got = ::read(screen_, buffer, sizeof buffer);
      if (got <= 0) return;
      std::lock_guard lock(mutex_);
      shown_.append(buffer, static_cast<size_t>(got));
    }
  }

  int screen_ = -1;
  int program_ = -1;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string shown_;
  std::thread reader_;
};

class CliSite : public ::testing::Test {
 protected:
  void SetUp() override {
    // Settings that hold nothing: every device is named on the command line.
    WriteFile(dir_.File("none.ini"), {});
    image_ = ProgramImage();
    image_path_ = dir_.File("program.bin");
    WriteFile(image_path_, image_);
  }

  // One simulated device per entry, each on its own loopback address and a port it picks;
  // the devices started before are stopped.
  void StartDevices(std::vector<SimOptions> devices) {
    fleet_ = std::make_unique<SimFleet>();
    for (auto& device : devices) {
      device.port = 0;
      device.out_dir = dir_.File("sim" + std::to_string(++fleets_));
    }
    ASSERT_TRUE(fleet_->Start(std::move(devices))) << fleet_->StartError();
  }

  // `count` devices on 127.0.`net`.1, .2 …, with the options of `base`.
  void StartDevices(size_t count, int net, const SimOptions& base = {}) {
    std::vector<SimOptions> devices(count, base);
    for (size_t i = 0; i < count; ++i) {
      devices[i].listen_address = "127.0." + std::to_string(net) + "." + std::to_string(i + 1);
    }
    StartDevices(std::move(devices));
  }

  std::string Label(size_t device) const { return fleet_->Endpoint(device); }
  DeviceSimulator& Device(size_t device) { return fleet_->Device(device); }

  // --device for every simulated device, in order.
  std::vector<std::string> DeviceArgs() const {
    std::vector<std::string> args;
    for (size_t i = 0; i < fleet_->Size(); ++i) {
      args.push_back("--device");
      args.push_back(Label(i));
    }
    return args;
  }

  std::vector<std::string> UpdateArgs(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> args{"update", "--part", "program", "--file", image_path_};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  // The command line with settings that hold nothing, and `head` before `tail`.
  std::unique_ptr<CliProcess> Run(std::vector<std::string> head,
                                  const std::vector<std::string>& tail = {},
                                  CliProcess::Streams streams = {}) {
    head.insert(head.begin(), {"--settings", dir_.File("none.ini")});
    head.insert(head.end(), tail.begin(), tail.end());
    return RunAsIs(head, streams);
  }
  std::unique_ptr<CliProcess> RunAsIs(const std::vector<std::string>& args,
                                      CliProcess::Streams streams = {}) {
    auto process = std::make_unique<CliProcess>(OSTREL_CLI_PATH, args, dir_.path(), streams);
    EXPECT_TRUE(process->Started());
    return process;
  }

  std::string WriteText(const std::string& name, const std::string& text) const {
    const std::string path = dir_.File(name);
    WriteFile(path, {text.begin(), text.end()});
    return path;
  }

  // The image bytes the device stored, its pieces put together in the order they came.
  std::vector<uint8_t> Received(size_t device) {
    std::vector<uint8_t> bytes;
    for (const auto& request : Device(device).Requests()) {
      if (request.name != "REQ_WRITE_FIRMWARE" || request.stored_file.empty()) continue;
      const auto piece = ReadFile(Device(device).OutputDir() + "/" + request.stored_file);
      bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
    return bytes;
  }

  // Whether anything that changes a device (the changeover, an image) reached it.
  bool Touched(size_t device) {
    const auto requests = Device(device).Requests();
    return std::any_of(requests.begin(), requests.end(), [](const RequestRecord& request) {
      return request.name == "REQ_UPDATE_CHANGEOVER" || request.name == "REQ_WRITE_FIRMWARE";
    });
  }

  // The part of `image` an update sends.
  static std::vector<uint8_t> SentPart(const std::vector<uint8_t>& image) {
    const auto size = static_cast<uint32_t>(image.size());
    const uint32_t length =
        ImageLength(size, SendSizeLimitFor(size, FirmwarePart::kProgram).value_or(0));
    return {image.begin(), image.begin() + length};
  }

  TempDir dir_;
  std::unique_ptr<SimFleet> fleet_;
  int fleets_ = 0;
  std::vector<uint8_t> image_;
  std::string image_path_;
};

}  // namespace ostrel::support
