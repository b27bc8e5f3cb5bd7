// Shared pieces of the end-to-end tests: a temporary folder, firmware files, a recording
// dialog, and an engine wired to an in-process simulator on loopback.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "controller/update_engine.h"
#include "image/firmware_image.h"
#include "sim/device_simulator.h"

namespace ostrel::e2e {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-e2e-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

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

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The dialog as the engine sees it, recording everything and letting a test await a status.
class RecordingView : public DialogView {
 public:
  void ReportStatus(uint32_t code) override {
    std::lock_guard lock(mutex_);
    statuses_.push_back(code);
    events_.push_back("status " + std::to_string(code));
    changed_.notify_all();
  }
  void SetProgress(int position) override {
    std::lock_guard lock(mutex_);
    progress_.push_back(position);
    events_.push_back("progress " + std::to_string(position));
  }
  void SetStatusText(std::string_view text) override {
    std::lock_guard lock(mutex_);
    texts_.emplace_back(text);
  }

  // Waits (as a hang guard only) until `code` has been reported `times` times; false when
  // it never came.
  bool WaitFor(uint32_t code, std::chrono::seconds limit = std::chrono::seconds(30),
               size_t times = 1) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      return static_cast<size_t>(std::count(statuses_.begin(), statuses_.end(), code)) >= times;
    });
  }
  std::vector<uint32_t> Statuses() const {
    std::lock_guard lock(mutex_);
    return statuses_;
  }
  std::vector<int> Progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
  }
  std::vector<std::string> Texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<uint32_t> statuses_;
  std::vector<int> progress_;
  std::vector<std::string> texts_;
  std::vector<std::string> events_;
};

inline constexpr std::array<uint8_t, 8> kWorkstationAddress{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

// One simulator and one engine pointed at it, as the dialog would set them up.
class EngineAgainstSimulator : public ::testing::Test {
 protected:
  void StartAll(SimOptions sim_options = {},
                std::chrono::milliseconds reply_timeout = std::chrono::milliseconds(3000)) {
    sim_options.port = 0;
    sim_options.out_dir = dir_.File("device");
    sim_ = std::make_unique<DeviceSimulator>(std::move(sim_options));
    ASSERT_TRUE(sim_->Start()) << sim_->StartError();
    EngineOptions options;
    options.reply_timeout = reply_timeout;
    options.settings_path = dir_.File("update.ini");
    options.read_interface_address = [] { return kWorkstationAddress; };
    engine_ = std::make_unique<UpdateEngine>(std::move(options));
    engine_->SetDialog(&view_);
    engine_->SetValue2Buffer(value2_.data(), 29);
    engine_->SetDeviceAddress("127.0.0.1");
    engine_->SetDevicePort(std::to_string(sim_->Port()));
    SetPart(kPartProgram);  // what the dialog starts with when the settings name no part
    ASSERT_TRUE(engine_->Start());
  }

  void SetPart(uint8_t part) {
    engine_->SetPart(part);
    engine_->SelectFirmwarePart();
  }

  std::vector<std::string> RequestNames() const {
    std::vector<std::string> names;
    for (const auto& r : sim_->Requests()) names.push_back(r.name);
    return names;
  }

  void TearDown() override {
    engine_.reset();
    sim_.reset();
  }

  TempDir dir_;
  RecordingView view_;
  std::array<uint8_t, 30> value2_{};
  std::unique_ptr<DeviceSimulator> sim_;
  std::unique_ptr<UpdateEngine> engine_;
};

}  // namespace ostrel::e2e
