// Shared pieces of the dialog tests: one offscreen QApplication, event pumping, firmware
// files, and a dialog wired to an in-process simulator on loopback.
#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "image/firmware_image.h"
#include "platform/update_settings.h"
#include "sim/device_simulator.h"
#include "sim/image_maker.h"

#include "support/engine_harness.h"
#include "support/qt_test_environment.h"
#include "ui/template_layout.h"
#include "ui/update_dialog.h"

// Readable failure messages for Qt's strings.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace ostrel::uitest {

using support::TempDir;

// Pumps events until the condition holds; the limit only guards against a hang.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  return support::WaitUntil(condition, limit);
}

struct FirmwareFile {
  std::string path;
  std::vector<uint8_t> bytes;
};

// An accepted file of `size` bytes whose image of `part` carries these version bytes and
// product name at the end.
inline FirmwareFile WriteFirmware(const TempDir& dir, const std::string& name, uint32_t size,
                                  FirmwarePart part, const std::string& version5,
                                  const std::string& product) {
  MadeImage made = MakeFirmwareImage({part, size, product, version5});
  EXPECT_EQ(made.error, "");
  FirmwareFile file{dir.File(name), std::move(made.bytes)};
  support::WriteFile(file.path, file.bytes);
  return file;
}

using support::kMiB;

inline QString Utf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A dialog set up as start-up would, always on loopback; the simulator is optional.
class DialogFixture : public ::testing::Test {
 protected:
  void StartSimulator(SimOptions options = {}) {
    options.port = 0;
    options.out_dir = dir_.File("device");
    sim_ = std::make_unique<DeviceSimulator>(std::move(options));
    ASSERT_TRUE(sim_->Start()) << sim_->StartError();
  }

  // IPaddress 127.0.0.1 and the simulator's port (or a port no test presses Connect on).
  UpdateSettings LoopbackSettings() const {
    UpdateSettings settings;
    settings.ip_address = "127.0.0.1";
    settings.port_number = sim_ ? std::to_string(sim_->Port()) : "9";
    return settings;
  }

  void ShowDialog(const UpdateSettings& settings, Language language = Language::kEnglish) {
    EngineOptions options;
    options.reply_timeout = std::chrono::seconds(60);
    options.read_interface_address = [] { return support::kWorkstationAddress; };
    dialog_ = std::make_unique<CUpdateDlg>(dir_.File("update.ini"), std::move(options));
    dialog_->ApplySettings(settings);
    dialog_->SetLanguage(language);
    dialog_->SetFileChooser([this](QWidget*) { return QString::fromStdString(next_choice_); });
    dialog_->show();
  }

  template <typename Widget = QWidget>
  Widget* Control(int id) const {
    auto* widget = FindControl<Widget>(*dialog_, id);
    EXPECT_NE(widget, nullptr) << "control " << id;
    return widget;
  }
  QString Text(int id) const { return Control<QLabel>(id)->text(); }
  bool Enabled(int id) const { return Control(id)->isEnabled(); }
  void Click(int id) { QTest::mouseClick(Control(id), Qt::LeftButton); }

  // What the file chooser hands back on the next Select; empty means cancelled.
  void Choose(const std::string& path) {
    next_choice_ = path;
    Click(control::kSelectButton);
  }

  // Reports from another thread, as the I/O thread does, and returns once the dialog has
  // applied the report.
  void Report(uint32_t code, const DeviceReport& device = {}) {
    std::thread io([&] { dialog_->View().OnStatus(static_cast<Status>(code), device); });
    io.join();
    QCoreApplication::sendPostedEvents();
  }

  // A real connect against the simulator, ending with its status 25.
  void ConnectToDevice() {
    Click(control::kConnectButton);
    ASSERT_TRUE(WaitUntil([&] { return Enabled(control::kConnectButton); }));
  }

  void TearDown() override {
    dialog_.reset();
    sim_.reset();
  }

  TempDir dir_;
  std::unique_ptr<DeviceSimulator> sim_;
  std::unique_ptr<CUpdateDlg> dialog_;
  std::string next_choice_;
};

}  // namespace ostrel::uitest
