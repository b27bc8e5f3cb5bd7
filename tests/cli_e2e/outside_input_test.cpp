// What the operator's environment hands the command line: an address option, lists and
// records from pipes, a trace into a pipe, a settings file that is not there, a firmware file
// that changes during the run, a process that may open few files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "cli_e2e/cli_site.h"
#include "sim/device_simulator.h"

namespace ostrel {
namespace {

using support::CliProcess;
using support::json;
using support::kExitUsage;

class OutsideInput : public support::CliSite {};

TEST_F(OutsideInput, TheAddressOptionNamesOneDeviceExactlyOrNothingIsSent) {
  StartDevices(1, 50);
  const std::string port = std::to_string(Device(0).Port());
  struct Case {
    std::string address;
    int exit_status;
  };
  const Case cases[] = {
      {"383.0.0.1", kExitUsage},       {"127.0.50.1000", kExitUsage},
      {"127.0.50.1 junk", kExitUsage}, {"127.0.50.1:" + port, kExitUsage},
      {"127.0.50.", kExitUsage},       {"127.0.50.1", 0},
  };
  uint32_t connections = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto process = Run({"--address", c.address, "--port", port, "identify"});
    EXPECT_EQ(process->Wait(), c.exit_status) << process->Err();
    if (c.exit_status == kExitUsage) {
      EXPECT_NE(process->Err().find("is not an IPv4 address"), std::string::npos);
    } else {
      ++connections;
    }
    EXPECT_EQ(Device(0).Connections(), connections);
  }
}

TEST_F(OutsideInput, ADeviceListFromStandardInputOrAPipe) {
  StartDevices(2, 51);
  const std::string list = "# from a pipe\n" + Label(0) + "\n" + Label(1) + "\n";
  struct Case {
    const char* name;
    const char* path;
    bool pipe;
  };
  const Case cases[] = {
      {"- from a file", "-", false},
      {"- from a pipe", "-", true},
      {"/dev/stdin from a pipe, as a process substitution is", "/dev/stdin", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int input = -1;
    if (c.pipe) {
      int fds[2];
      ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
      ASSERT_EQ(::write(fds[1], list.data(), list.size()), static_cast<ssize_t>(list.size()));
      ::close(fds[1]);
      input = fds[0];
    } else {
      input = ::open(WriteText("list.txt", list).c_str(), O_RDONLY | O_CLOEXEC);
    }
    auto process = Run({"--json", "--devices", c.path, "identify"}, {}, {.in = input, .out = -1});
    ::close(input);
    ASSERT_EQ(process->Wait(), 0) << process->Err();
    const auto events = support::ParseEvents(process->Out());
    ASSERT_TRUE(events);
    const auto ends = support::EndsByDevice(*events);
    ASSERT_EQ(ends.size(), 2u);
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(ends.at(Label(i))["ok"], true);
  }
  // A line from a list is outside text too: its error reaches the terminal escaped.
  const int input = ::open(WriteText("bad.txt", "\x1b]0;owned\x07\n").c_str(), O_RDONLY);
  auto process = Run({"--devices", "-", "identify"}, {}, {.in = input, .out = -1});
  ::close(input);
  EXPECT_EQ(process->Wait(), kExitUsage);
  EXPECT_NE(process->Err().find("standard input:1: \"\\x1b]0;owned\\x07\""), std::string::npos)
      << process->Err();
  EXPECT_EQ(process->Err().find('\x1b'), std::string::npos);
}

TEST_F(OutsideInput, ATraceIntoAPipeNeverHoldsTheRunForLong) {
  StartDevices(1, 52);
  const std::string fifo = dir_.File("trace.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  // Nobody reads it: refused at once, before any device is contacted.
  auto refused = Run({"--trace", fifo, "--device", Label(0)}, UpdateArgs());
  ASSERT_EQ(refused->Wait(std::chrono::seconds(20)), kExitUsage) << refused->Err();
  EXPECT_NE(refused->Err().find("a pipe that nobody reads"), std::string::npos);
  EXPECT_EQ(Device(0).Connections(), 0u);

  // A reader that never takes anything: the trace is given up and the update goes on.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  auto process = Run({"--trace", fifo, "--device", Label(0)}, UpdateArgs());
  const auto status = process->Wait();
  ::close(reader);
  ASSERT_EQ(status, 0) << process->Err();
  EXPECT_NE(process->Err().find("the trace could not be written completely"), std::string::npos)
      << process->Err();
  EXPECT_EQ(Received(0), SentPart(image_));
}

TEST_F(OutsideInput, SettingsThatAreNotThereOrNameNoPartAreUsageErrors) {
  StartDevices(1, 53);
  const std::string address = "127.0.53.1";
  const std::string port = std::to_string(Device(0).Port());
  const std::string odd_type = WriteText(
      "type99.ini", "[UPDATE]\nTYPE=99\nIPaddress=" + address + "\nPortNumber=" + port + "\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {"missing", {"--settings", dir_.File("absent.ini"), "identify"}, "No such file"},
      {"a folder", {"--settings", dir_.path(), "identify"}, "not a regular file"},
      {"TYPE=99", {"--settings", odd_type, "identify"}, "TYPE=99 is not a firmware part"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto process = RunAsIs(c.args);
    EXPECT_EQ(process->Wait(), kExitUsage);
    EXPECT_NE(process->Err().find(c.error), std::string::npos) << process->Err();
  }
  EXPECT_EQ(Device(0).Connections(), 0u);
  // With the part named, the settings' other keys still serve.
  auto process =
      RunAsIs({"--settings", odd_type, "update", "--part", "program", "--file", image_path_});
  EXPECT_EQ(process->Wait(), 0) << process->Err();
  EXPECT_EQ(Received(0), SentPart(image_));
}

// The second device starts after the file changed: it is sent what the first was sent, the
// image as it was checked before the run.
TEST_F(OutsideInput, AFileThatChangesDuringTheRunChangesNothingThatIsSent) {
  struct Case {
    const char* name;
    std::vector<uint8_t> later;
  };
  const Case cases[] = {{"grows to 4 MiB", support::ProgramImage(0x400000)},
                        {"shrinks to 512 KiB", support::Pattern(0x80000)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::WriteFile(image_path_, image_);
    SimOptions slow;
    slow.listen_address = "127.0.54.1";
    slow.faults.push_back(
        {FaultKind::kDelay, 6, 0, support::Stretched(std::chrono::milliseconds(1000)).count()});
    SimOptions next;
    next.listen_address = "127.0.54.2";
    StartDevices({slow, next});
    auto args = DeviceArgs();
    args.insert(args.begin(), {"--json", "--parallel", "1"});
    auto process = Run(args, UpdateArgs());
    ASSERT_TRUE(process->AwaitOutput("\"device\":\"" + Label(0) + "\",\"percent\":70"));
    support::WriteFile(image_path_, c.later);
    ASSERT_EQ(process->Wait(), 0) << process->Err();
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(Received(i), SentPart(image_)) << Label(i);
    EXPECT_NE(process->Err().find("changed during the run"), std::string::npos) << process->Err();
  }
}

// Sockets are files: a process allowed few of them runs fewer devices at once, and an address
// it still cannot try is listed as such rather than passed over as empty.
TEST_F(OutsideInput, AScanUnderASmallOpenFileLimit) {
  // Devices on three addresses of one range, all on one port as a site has it.
  std::vector<std::unique_ptr<DeviceSimulator>> sims;
  uint16_t port = 0;
  for (const char* address : {"127.0.55.1", "127.0.55.5", "127.0.55.9"}) {
    SimOptions options;
    options.listen_address = address;
    options.port = port;
    options.out_dir = dir_.File(std::string("scan-") + address);
    sims.push_back(std::make_unique<DeviceSimulator>(options));
    ASSERT_TRUE(sims.back()->Start()) << sims.back()->StartError();
    port = sims.back()->Port();
  }
  // Files the test process holds open are not the program's: closed before the limit.
  const auto scan = [&](int open_files) {
    const std::string script = "exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; ulimit -n " +
                               std::to_string(open_files) + " && exec \"$0\" \"$@\"";
    return std::make_unique<CliProcess>(
        "/bin/sh",
        std::vector<std::string>{"-c", script, OSTREL_CLI_PATH, "--settings", dir_.File("none.ini"),
                                 "--json", "scan", "127.0.55.0/28", "--port", std::to_string(port),
                                 "--parallel", "4096", "--timeout-ms", "500"},
        dir_.path());
  };
  const auto check = [&](CliProcess& process, int exit_status, size_t listed, size_t not_tried) {
    EXPECT_EQ(process.Wait(), exit_status) << process.Err();
    const auto events = support::ParseEvents(process.Out());
    ASSERT_TRUE(events);
    const auto ends = support::EndsByDevice(*events);
    EXPECT_EQ(ends.size(), listed);
    size_t found_not_tried = 0;
    for (const auto& [device, end] : ends) {
      if (end["ok"] == true) continue;
      EXPECT_EQ(end["status"], 36) << end;
      EXPECT_NE(end["text"].get<std::string>().find("not tried"), std::string::npos);
      ++found_not_tried;
    }
    EXPECT_EQ(found_not_tried, not_tried);
    for (const auto& sim : sims) {
      const std::string label = sim->Address() + ":" + std::to_string(port);
      EXPECT_TRUE(ends.count(label)) << label << " passed over";
    }
  };

  // Room for a few sockets beside the process's own files: fewer at once, all found. Beside
  // the standard three and the run's own files, whatever else the child was handed takes
  // room as well, so the figure is at most 32 less those.
  auto roomy = scan(32);
  check(*roomy, 0, 3, 0);
  const std::string lowered = "--parallel lowered from 4096 to ";
  const size_t at = roomy->Err().find(lowered);
  ASSERT_NE(at, std::string::npos) << roomy->Err();
  const int room = std::atoi(roomy->Err().c_str() + at + lowered.size());
  EXPECT_GE(room, 1) << roomy->Err();
  EXPECT_LE(room, 32 - 3 - 12) << roomy->Err();

  // A sanitizer's runtime opens files of its own as it goes, so the fewest files the program
  // can run with says nothing about the program there.
  if (support::kSanitized) return;
  // The fewest files the program can run with at all (the loop's and the signal watch's
  // own, which depend on the libraries and the build): no room for a single socket, and every
  // address of the range is listed as not tried.
  for (int open_files = 4; open_files <= 16; ++open_files) {
    SCOPED_TRACE(open_files);
    auto tight = scan(open_files);
    ASSERT_TRUE(tight->Wait());
    if (tight->Err().find("the run cannot start") != std::string::npos) continue;
    check(*tight, 1, 16, 16);
    EXPECT_NE(tight->Err().find("--parallel lowered from 4096 to 1"), std::string::npos);
    return;
  }
  ADD_FAILURE() << "the program never started";
}

}  // namespace
}  // namespace ostrel
