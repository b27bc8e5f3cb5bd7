// Standard output or the terminal going away in the middle of a fleet update: the run acts as
// on one Ctrl+C, every device in flight finishes, what cannot go to standard output goes to
// standard error, and the exit status says the output was lost.
#include <fcntl.h>
#include <unistd.h>

#include "cli_e2e/cli_site.h"

namespace ostrel {
namespace {

using support::CliProcess;
using support::kExitInterrupted;
using support::kExitOutputLost;

constexpr size_t kSlowDevices = 8;

class LostOutput : public support::CliSite {
 protected:
  // Eight devices that take a while over each piece of a 4 MiB image, so that the output is
  // lost while every one of them is in the middle of its update.
  void StartSlowFleet(int net) {
    image_ = support::ProgramImage(0x400000);
    support::WriteFile(image_path_, image_);
    SimOptions slow;
    slow.faults.push_back(
        {FaultKind::kDelay, 6, 0, support::Stretched(std::chrono::milliseconds(300)).count()});
    StartDevices(kSlowDevices, net, slow);
  }

  // Until every device has taken the changeover: all are in flight and in their update mode.
  bool AllInUpdateMode() {
    return support::PollUntil(
        [&] {
          for (size_t i = 0; i < kSlowDevices; ++i) {
            if (!Touched(i)) return false;
          }
          return true;
        },
        std::chrono::seconds(30));
  }

  void ExpectEveryDeviceUpdated() {
    for (size_t i = 0; i < kSlowDevices; ++i) {
      EXPECT_EQ(Received(i), SentPart(image_)) << Label(i);
      EXPECT_TRUE(Device(i).Violations().empty());
    }
  }
};

// As `ostrel-update-cli … update | head -1`: the reader takes one line and goes away.
TEST_F(LostOutput, AReaderThatGoesAwayAfterOneLineLetsEveryDeviceFinish) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
  };
  const Case cases[] = {{"json", {"--json"}}, {"plain lines", {}}};
  int net = 200;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartSlowFleet(net++);
    int pipe_fds[2];
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    auto args = c.options;
    const auto devices = DeviceArgs();
    args.insert(args.end(), devices.begin(), devices.end());
    auto process = Run(args, UpdateArgs(), {.in = -1, .out = pipe_fds[1]});
    ::close(pipe_fds[1]);
    std::string first;
    char byte = 0;
    while (first.find('\n') == std::string::npos && ::read(pipe_fds[0], &byte, 1) == 1) {
      first += byte;
    }
    ::close(pipe_fds[0]);
    EXPECT_FALSE(first.empty());

    const auto status = process->Wait();
    ASSERT_TRUE(status) << "ended by a signal or hung: " << process->Err();
    EXPECT_EQ(*status, kExitOutputLost) << process->Err();
    const std::string err = process->Err();
    EXPECT_NE(err.find("standard output cannot be written"), std::string::npos) << err;
    EXPECT_NE(err.find("8 completed, 0 failed, 0 skipped"), std::string::npos) << err;
    ExpectEveryDeviceUpdated();
  }
}

// A terminal that hangs up sends SIGHUP and takes nothing more.
TEST_F(LostOutput, ALostTerminalLetsEveryDeviceFinishAndTheSummaryGoesToStandardError) {
  StartSlowFleet(210);
  support::Terminal terminal;
  ASSERT_TRUE(terminal.Opened());
  auto process = Run(DeviceArgs(), UpdateArgs(), {.in = -1, .out = terminal.Program()});
  terminal.ProgramStarted();
  ASSERT_TRUE(AllInUpdateMode());
  const std::string shown = terminal.HangUp();
  process->Signal(SIGHUP);

  const auto status = process->Wait();
  ASSERT_TRUE(status) << "ended by a signal or hung: " << process->Err();
  EXPECT_EQ(*status, kExitOutputLost) << process->Err();
  const std::string err = process->Err();
  EXPECT_NE(err.find("8 completed, 0 failed, 0 skipped"), std::string::npos) << err;
  EXPECT_EQ(shown.find("8 completed"), std::string::npos) << "the summary came before the end";
  ExpectEveryDeviceUpdated();
}

// The same signal with standard output still there: only the terminal's Ctrl+C.
TEST_F(LostOutput, SighupWithStandardOutputInAFileActsAsCtrlCOnce) {
  StartSlowFleet(211);
  auto process = Run(DeviceArgs(), UpdateArgs());
  ASSERT_TRUE(AllInUpdateMode());
  process->Signal(SIGHUP);
  const auto status = process->Wait();
  ASSERT_TRUE(status) << process->Err();
  EXPECT_EQ(*status, kExitInterrupted);
  EXPECT_NE(process->Err().find("the terminal was lost"), std::string::npos) << process->Err();
  EXPECT_NE(process->Out().find("8 completed, 0 failed, 0 skipped"), std::string::npos);
  ExpectEveryDeviceUpdated();
}

TEST_F(LostOutput, AFullDiskIsReportedAndNothingIsSentWhenNothingCouldBeWritten) {
  struct Case {
    const char* name;
    std::vector<std::string> head;
    bool update;
    std::optional<uint32_t> connections;  // unset: not checked
  };
  const Case cases[] = {
      {"json identify", {"--json"}, false, 0},
      {"json update", {"--json"}, true, 0},
      // The file's line goes out before any device.
      {"plain update", {}, true, 0},
      {"plain identify", {}, false, std::nullopt},
  };
  int net = 220;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartDevices(1, net++);
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    auto args = c.head;
    args.insert(args.end(), {"--device", Label(0)});
    auto process = Run(args, c.update ? UpdateArgs() : std::vector<std::string>{"identify"},
                       {.in = -1, .out = full});
    ::close(full);
    const auto status = process->Wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, kExitOutputLost);
    EXPECT_NE(process->Err().find("standard output cannot be written (No space left on device)"),
              std::string::npos)
        << process->Err();
    if (c.connections) {
      EXPECT_EQ(Device(0).Connections(), *c.connections);
    }
    EXPECT_FALSE(Touched(0));
  }
  // Not only a run: whatever the command prints.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                               {"inspect", image_path_},
                                               {"inspect", "--json", image_path_}}) {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    auto process = RunAsIs(args, {.in = -1, .out = full});
    ::close(full);
    EXPECT_EQ(process->Wait(), kExitOutputLost) << args.front();
    EXPECT_NE(process->Err().find("standard output could not be written"), std::string::npos);
  }
}

}  // namespace
}  // namespace ostrel
