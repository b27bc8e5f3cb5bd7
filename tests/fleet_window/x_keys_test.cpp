// The window's command keys as an operator meets them: the real window on a real X server (a
// private Xvfb), keys pressed through the server with xdotool, the focus in each field.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSpinBox>
#include <QTableView>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "support/child_process.h"
#include "support/poll_until.h"
#include "tests/fleet_window/fleet_test_support.h"

namespace ostrel::fleettest {
namespace {

namespace fs = std::filesystem;

// Xvfb on a display number it chooses itself, so parallel tests never meet; it ends with the
// test program.
class XServer {
 public:
  bool Start() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    // The server writes its display's number on the descriptor it is given, which must not
    // close when it starts.
    const int given = ::fcntl(fds[1], F_DUPFD, 3);
    const std::string fd = std::to_string(given);
    server_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", fd, "-nolisten", "tcp",
                                             "-screen", "0", "1280x1024x24"},
                    support::ChildSetup{.ends_with_test = true});
    ::close(given);
    ::close(fds[1]);
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) return false;
    display_ = ":" + number;
    return true;
  }
  void Stop() {
    if (!server_) return;
    server_->Signal(SIGTERM);
    server_->Wait(std::chrono::seconds(30));
    server_.reset();
  }
  const std::string& Display() const { return display_; }

 private:
  std::optional<support::ChildProcess> server_;
  std::string display_;
};

fs::path ProgramPath() {
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "fleet_window" /
         "ostrel-fleet";
}

class XKeys : public FleetWindowFixture {
 protected:
  // Runs xdotool while the window's events keep flowing.
  static bool Xdotool(const QStringList& args) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), args);
    if (!WaitUntil([&] { return xdotool.state() == QProcess::NotRunning; }, 30s)) {
      xdotool.kill();
      xdotool.waitForFinished();
      return false;
    }
    return xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
  }

  // The window gets the server's keyboard, as when the operator clicks on it.
  void FocusWindow() {
    ASSERT_TRUE(Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                         QString::number(window_->winId())}));
    ASSERT_TRUE(WaitUntil([&] { return window_->isActiveWindow(); }, 30s));
  }

  // Presses `key` through the X server and waits until `done` holds.
  void Press(const char* key, const std::function<bool()>& done, const char* what) {
    ASSERT_TRUE(Xdotool({QStringLiteral("key"), QString::fromLatin1(key)})) << key;
    EXPECT_TRUE(WaitUntil(done, support::Stretched(10s)))
        << key << ": " << what << ", focus on "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                        : "nothing");
  }
};

TEST_F(XKeys, EveryCommandKeyReachesTheWindowFromEveryFieldAndLeavesTheFieldsText) {
  // The device takes its time over every frame, so every update is still under way when Esc
  // comes; twice Esc ends it at once, and the device failed is one to retry.
  auto devices = Devices(1);
  devices[0].frame_delay = 20ms;
  StartSite(std::move(devices));
  Open();
  window_->Firmware().ChooseFirmware(FirmwarePart::kProgram, QString::fromStdString(Firmware()));
  IdentifySite();
  FocusWindow();
  window_->Devices().AddField()->setText(QStringLiteral("127.0.0.9"));

  std::map<QAction*, int> triggered;
  QAction* actions[] = {window_->Controls().UpdateAction(), window_->Controls().RetryAction(),
                        window_->Controls().IdentifyAction(), window_->Controls().StopAction(),
                        window_->Records().ExportAction()};
  for (QAction* action : actions) {
    QObject::connect(action, &QAction::triggered, [&triggered, action] { ++triggered[action]; });
  }
  const auto once_more = [&](QAction* action) {
    const int before = triggered[action];
    return [&triggered, action, before] { return triggered[action] > before; };
  };

  QWidget* fields[] = {window_->Devices().RangeField(),   window_->Devices().AddField(),
                       window_->Devices().PortField(),    window_->Controls().ParallelField(),
                       window_->Controls().CanaryField(), window_->Table().View(),
                       window_->Table().Details()};
  for (QWidget* field : fields) {
    SCOPED_TRACE(field->metaObject()->className());
    field->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return field->hasFocus(); }, 30s));
    Press("F5", once_more(window_->Controls().IdentifyAction()), "Identify again");
    ASSERT_TRUE(WaitIdle());
    field->setFocus();
    Press("ctrl+e", once_more(window_->Records().ExportAction()), "Export");
    Press("ctrl+u", once_more(window_->Controls().UpdateAction()), "Update");
    EXPECT_TRUE(window_->Running());
    Press("Escape", once_more(window_->Controls().StopAction()), "Stop");
    Press("Escape", once_more(window_->Controls().StopAction()), "Stop at once");
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(window_->Controls().RetryAction()->isEnabled());
    field->setFocus();
    Press("ctrl+r", once_more(window_->Controls().RetryAction()), "Retry failed");
    Press("Escape", once_more(window_->Controls().StopAction()), "Stop");
    Press("Escape", once_more(window_->Controls().StopAction()), "Stop at once");
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(window_->Devices().RangeField()->text(), QStringLiteral("127.0.0.0/24"));
    EXPECT_EQ(window_->Devices().AddField()->text(), QStringLiteral("127.0.0.9"));
  }
}

TEST_F(XKeys, DeleteEditsTheFieldWithTheFocusAndRemovesRowsFromTheTable) {
  StartSite(Devices(2));
  Open();
  IdentifySite();
  FocusWindow();
  QLineEdit* range = window_->Devices().RangeField();
  range->setFocus();
  range->setCursorPosition(0);
  ASSERT_TRUE(WaitUntil([&] { return range->hasFocus(); }, 30s));
  Press(
      "Delete", [&] { return range->text() == QStringLiteral("27.0.0.0/24"); },
      "a character deleted");
  EXPECT_EQ(window_->Table().Model().Rows(), 2);

  window_->Table().View()->setFocus();
  window_->Table().View()->selectRow(0);
  Press(
      "Delete", [&] { return window_->Table().Model().Rows() == 1; }, "the selected row removed");
  EXPECT_EQ(range->text(), QStringLiteral("27.0.0.0/24"));
}

// ostrel-fleet started with a list and a file, as the README shows: Ctrl+U updates with the
// focus where the window puts it, without a click.
TEST_F(XKeys, TheProgramUpdatesOnCtrlUWithTheFocusAsItOpens) {
  StartSite(Devices(1));
  const std::string file = Firmware();
  std::ofstream(dir_.File("site.txt")) << site_.Endpoint(0) << "\n";
  const fs::path reports = dir_.File("data/ostrel-update/reports");
  support::ChildProcess program(
      {ProgramPath().string(), "--devices", "site.txt", "--part", "program", "--file", file},
      {.folder = dir_.path(),
       .environment = {{"XDG_DATA_HOME", dir_.File("data")},
                       {"XDG_CONFIG_HOME", dir_.File("config")},
                       // As in a session without one: the program provides its own, and Qt
                       // has nothing to say.
                       {"XDG_RUNTIME_DIR", std::nullopt},
                       {"QT_QPA_PLATFORM", "xcb"}},
       .err = {.file = dir_.File("stderr.txt")}});
  ASSERT_TRUE(program.Started());
  const auto written = [&] {
    for (const auto& request : site_.Device(0).Requests()) {
      if (request.command_id == Id(RequestId::REQ_WRITE_FIRMWARE)) return true;
    }
    return false;
  };
  // Pressed again until the identification has ended and Update is there to take it; until
  // the window shows, xdotool finds nothing to press it in.
  // The pattern '.' (any title) keeps xdotool from taking the next command for one.
  const std::string press = "xdotool search --onlyvisible --pid " + std::to_string(program.Pid()) +
                            " --name . windowfocus --sync key ctrl+u >/dev/null 2>&1";
  const auto pressed_to_update = [&] {
    return written() || (std::system(press.c_str()) == 0 && WaitUntil(written, 1s));
  };
  EXPECT_TRUE(support::PollUntil(pressed_to_update, 60s, 100ms)) << "Ctrl+U started no update";
  program.Signal(SIGTERM);
  const auto exit = program.Wait(std::chrono::seconds(60));
  ASSERT_TRUE(exit) << "no end after SIGTERM";
  EXPECT_TRUE(exit->Exited() && exit->code == 0);
  const auto err = support::ReadFile(dir_.File("stderr.txt"));
  EXPECT_EQ(std::string(err.begin(), err.end()).find("XDG_RUNTIME_DIR"), std::string::npos)
      << std::string(err.begin(), err.end());
}

}  // namespace
}  // namespace ostrel::fleettest

// Starts the X server before the tests' QApplication, which then connects to it.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ostrel::fleettest::XServer server;
  if (!::testing::GTEST_FLAG(list_tests)) {
    if (!server.Start()) {
      std::fprintf(stderr, "x_keys_test: Xvfb did not start (scripts/setup installs it)\n");
      return 1;
    }
    ::setenv("DISPLAY", server.Display().c_str(), 1);
    ostrel::support::TestPlatform() = "xcb";
  }
  const int result = RUN_ALL_TESTS();
  server.Stop();
  return result;
}
