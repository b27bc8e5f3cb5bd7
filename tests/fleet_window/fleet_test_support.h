// Shared pieces of the fleet window's tests: one offscreen QApplication, event pumping, a
// firmware file, and a window wired to simulated fleets on loopback.
#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "fleet_window/fleet_window.h"
#include "image/firmware_image.h"
#include "protocol/requests.h"
#include "sim/image_maker.h"
#include "sim/sim_fleet.h"
#include "support/engine_harness.h"
#include "support/qt_test_environment.h"

// Runs a real fleet window against simulated devices, with all its files in a temporary folder. A
// test starts the site, opens the window, then identifies the site, in that order, because the
// list is built from the endpoints of the running site and handed to the open window. After that
// it starts work, waits for idle and reads the table rows or the report files. Questions and file
// dialogs are answered from fixture members instead of by a user. PrintTo sits in the global
// namespace, where QString lives, so that GoogleTest finds it and prints readable text on a
// failure.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace ostrel::fleettest {

using namespace std::chrono_literals;
using nlohmann::json;
using support::TempDir;

// Pumps events until the condition holds; the limit only guards against a hang.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  return support::WaitUntil(condition, limit);
}

inline uint16_t Id(RequestId id) { return static_cast<uint16_t>(id); }

class FleetWindowFixture : public ::testing::Test {
 protected:
  // `count` devices on 127.0.0.1, each on a port the system chooses.
  std::vector<SimOptions> Devices(size_t count) const {
    std::vector<SimOptions> devices(count);
    for (auto& device : devices) {
      device.port = 0;
      device.out_dir = dir_.File("device");
    }
    return devices;
  }

  void StartSite(std::vector<SimOptions> devices) {
    // ASSERT leaves only this helper, not the calling test, which goes on after a failed start.
    ASSERT_TRUE(site_.Start(std::move(devices))) << site_.StartError();
  }

  std::vector<DeviceTarget> SiteList() const {
    std::vector<DeviceTarget> list;
    for (size_t i = 0; i < site_.Size(); ++i) {
      // at(0) throws if the endpoint does not parse, which ends the test instead of reading past
      // an empty list.
      list.push_back(ParseDeviceAddressPort(site_.Endpoint(i), 0).devices.at(0));
    }
    return list;
  }

  FleetWindowOptions Options() const {
    FleetWindowOptions options;
    options.engine = support::TestEngineOptions(support::Stretched(10s));
    options.reports_folder = dir_.File("data/ostrel-update/reports");
    options.remembered_list = dir_.File("config/ostrel-update/fleet-devices.txt");
    options.range = QStringLiteral("127.0.0.0/24");
    return options;
  }

  void Open(FleetWindowOptions options, Language language = Language::kEnglish) {
    // Opening again replaces the window: the new one is built before the old one is destroyed, and
    // the site keeps running.
    window_ = std::make_unique<FleetWindow>(std::move(options));
    window_->SetLanguage(language);
    // The callbacks read the members when called, so a test may change the answers after Open.
    window_->SetConfirmer([this](QWidget*, const QString&) {
      ++questions_;
      return confirm_;
    });
    window_->SetFileChooser([this](QWidget*, FileDialogKind, QString* filter) {
      if (!chosen_filter_.isEmpty()) *filter = chosen_filter_;
      return QString::fromStdString(next_choice_);
    });
    window_->show();
  }
  void Open() { Open(Options()); }

  // An accepted program file of 1 MiB whose image carries this version and product.
  std::string Firmware(const std::string& version5 = "V3002",
                       const std::string& product = "Vexo32-K", uint32_t size = 0x100000) {
    MadeImage made = MakeFirmwareImage({FirmwarePart::kProgram, size, product, version5});
    EXPECT_EQ(made.error, "");
    image_ = std::move(made.bytes);
    const std::string path = dir_.File("program.bin");
    support::WriteFile(path, image_);
    return path;
  }

  // True at once if nothing is running, so call it after the work has started.
  bool WaitIdle(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    return WaitUntil([&] { return !window_->Running(); }, limit);
  }

  // Opens the site's list and waits for its identification to end.
  void IdentifySite() {
    window_->SetList(SiteList());
    ASSERT_TRUE(WaitIdle());
  }

  const FleetRow& RowOf(size_t device) const {
    const int row = window_->Table().Model().RowOf(site_.Endpoint(device));
    EXPECT_GE(row, 0) << site_.Endpoint(device);
    // A missing row has already failed the test above; the clamp keeps a negative index from being
    // used.
    return window_->Table().Model().Row(std::max(row, 0));
  }

  std::vector<std::filesystem::path> Reports(const std::string& extension) const {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // Looks in the folder Options() names, even if the window was opened with another one. With
    // the error code, a folder that does not exist yet gives an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(Options().reports_folder, error)) {
      if (entry.path().extension() == extension) files.push_back(entry.path());
    }
    // Directory order is unspecified; sorting makes the result repeatable.
    std::sort(files.begin(), files.end());
    return files;
  }

  static std::vector<json> JsonLines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<json> lines;
    // A half-written line makes parse throw, so read a report once the window is idle.
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
  }

  // The lines of the report that window_->Records().LastReport() names.
  std::vector<json> LastReport() const {
    return JsonLines(window_->Records().LastReport().toStdString());
  }

  void TearDown() override {
    // The window goes before the devices it talks to, and before the members its callbacks use,
    // some of which are declared after it and would otherwise be destroyed first.
    window_.reset();
    site_.Stop();
  }

  // Declared first and so destroyed last, after the site and window that use the folder.
  TempDir dir_;
  SimFleet site_;
  std::unique_ptr<FleetWindow> window_;
  std::vector<uint8_t> image_;
  std::string next_choice_;
  QString chosen_filter_;
  bool confirm_ = true;
  // Counts the confirmations asked, whatever the answer.
  int questions_ = 0;
};

}  // namespace ostrel::fleettest
