// What the operator sees of a run: a terminal view that fits, progress in the image's bytes,
// why a connection failed, and no device that was not named.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <regex>
#include <set>

#include "cli_e2e/cli_site.h"
#include "support/terminal_screen.h"

namespace ostrel {
namespace {

using nlohmann::json;
using support::kExitInterrupted;
using support::kExitUsage;
using support::Screen;

// A TCP port on loopback that takes connections (the system completes them without an accept)
// and never says a word.
class SilentListener {
 public:
  explicit SilentListener(const std::string& address) {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, address.c_str(), &local.sin_addr);
    socklen_t length = sizeof local;
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&local), length) != 0 ||
        ::listen(socket_, 8) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
      return;
    }
    port_ = ntohs(local.sin_port);
  }
  ~SilentListener() {
    if (socket_ >= 0) ::close(socket_);
  }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  uint16_t Port() const { return port_; }

 private:
  int socket_ = -1;
  uint16_t port_ = 0;
};

// A port on loopback that nothing listens on: bound, then let go.
uint16_t ClosedPort(const std::string& address) {
  const SilentListener taken(address);
  return taken.Port();
}

class OperatorView : public support::CliSite {
 protected:
  std::vector<json> JsonEvents(const std::string& out) {
    auto events = support::ParseEvents(out);
    return events ? *events : std::vector<json>{};
  }
};

class TerminalView : public OperatorView, public ::testing::WithParamInterface<unsigned short> {};

// 40 devices, 30 at once, on a terminal of 25 rows: more in flight than rows. Whatever was
// drawn live is gone once the run ends; each device left one line, cut to the width rather
// than wrapped (the finished lines are wider than 100 columns), the summary table fits the
// width, and the Ctrl+C notice is still there.
TEST_P(TerminalView, OfTwentyFiveRowsKeepsNoStaleLineNoWrappedLineAndTheInterruptNotice) {
  constexpr size_t kDevices = 40;
  constexpr unsigned short kRows = 25;
  const unsigned short kColumns = GetParam();
  SimOptions slow;
  slow.faults.push_back(
      {FaultKind::kDelay, 6, 0, support::Stretched(std::chrono::milliseconds(1500)).count()});
  StartDevices(kDevices, 150, slow);
  support::Terminal terminal;
  ASSERT_TRUE(terminal.Opened());
  ASSERT_TRUE(terminal.Resize(kRows, kColumns));
  auto args = DeviceArgs();
  args.insert(args.end(), {"--parallel", "30"});
  auto process = Run(args, UpdateArgs(), {.in = -1, .out = terminal.Program()});
  terminal.ProgramStarted();
  ASSERT_TRUE(terminal.AwaitShown("30 in flight, 10 queued")) << terminal.Shown();
  process->Signal(SIGINT);
  EXPECT_EQ(process->Wait(), kExitInterrupted) << process->Err();
  ASSERT_TRUE(terminal.AwaitShown("0 failed, 10 skipped\r\n"));
  Screen screen(kRows, kColumns);
  screen.Feed(terminal.HangUp());
  const auto lines = screen.Lines();

  const std::regex live(
      R"(^127\.0\.150\.\d+:\d+  .*  (identify|program)( |$)|^\d+ done, \d+ failed)");
  const std::regex ended(R"(^(127\.0\.150\.\d+:\d+)  .*(completed with 26|skipped: ))");
  std::set<std::string> ends;
  size_t notices = 0;
  bool in_table = false;
  for (const auto& line : lines) {
    EXPECT_FALSE(std::regex_search(line, live)) << "a stale live line: " << line;
    in_table = in_table || line.rfind("device ", 0) == 0;
    std::smatch match;
    if (!in_table && std::regex_search(line, match, ended)) {
      EXPECT_TRUE(ends.insert(match[1]).second) << "two lines for " << match[1];
    }
    if (line.find("ostrel-update-cli: interrupted; starting no further device") == 0) ++notices;
  }
  EXPECT_EQ(ends.size(), kDevices);
  EXPECT_EQ(notices, 1u);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "30 completed, 0 failed, 10 skipped"),
            lines.end());
  EXPECT_EQ(process->Err().find("interrupted; starting"), std::string::npos)
      << "the notice went past the view: " << process->Err();
  EXPECT_EQ(screen.Wraps(), 0u) << "a line wider than the terminal";
  // Every device's row of the table, its result wrapped below its column where needed.
  const auto table = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("device ", 0) == 0;
  });
  ASSERT_NE(table, lines.end());
  EXPECT_EQ(std::count_if(table, lines.end(),
                          [](const std::string& line) { return line.rfind("127.0.150.", 0) == 0; }),
            static_cast<long>(kDevices));
}

INSTANTIATE_TEST_SUITE_P(Columns, TerminalView, ::testing::Values(80, 100));

// The numbered status stays what the dialog shows; beside it, why.
TEST_F(OperatorView, AConnectionThatFailsSaysWhyInWordsAndInJson) {
  const SilentListener silent("127.0.151.1");
  ASSERT_NE(silent.Port(), 0);
  struct Case {
    const char* name;
    std::string device;
    std::string reason;
    std::string words;
  };
  const Case cases[] = {
      {"a closed port", "127.0.151.2:" + std::to_string(ClosedPort("127.0.151.2")), "refused",
       "connection refused (Connection refused)"},
      {"a port that takes the connection and says nothing",
       "127.0.151.1:" + std::to_string(silent.Port()), "no answer",
       "the device took the connection but did not answer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> head{"--retries", "0",        "--timeout-ms",
                                        "300",       "--device", c.device};
    auto json_run = Run(head, {"--json", "identify"});
    ASSERT_EQ(json_run->Wait(), 1) << json_run->Err();
    const auto ends = support::EndsByDevice(JsonEvents(json_run->Out()));
    ASSERT_EQ(ends.count(c.device), 1u) << json_run->Out();
    const json& result = ends.at(c.device);
    EXPECT_EQ(result["status"], 1);
    EXPECT_EQ(result["reason"], c.reason);
    if (c.reason == "refused") {
      EXPECT_EQ(result["error"], "Connection refused");
    }

    auto plain = Run(head, {"identify"});
    ASSERT_EQ(plain->Wait(), 1) << plain->Err();
    EXPECT_NE(plain->Out().find(c.device + " FAILED with 1: [ERROR:001]"), std::string::npos)
        << plain->Out();
    EXPECT_NE(plain->Out().find(c.words), std::string::npos) << plain->Out();
  }
}

TEST_F(OperatorView, AScanListsAddressesThatNeverAnswerAndSaysWhenNoDeviceAnswered) {
  const SilentListener silent("127.0.152.3");
  ASSERT_NE(silent.Port(), 0);
  const std::string port = std::to_string(silent.Port());
  const std::vector<std::string> scan{"scan", "127.0.152.0/29", "--port",
                                      port,   "--timeout-ms",   "300"};

  // The reply time-out, which a silent address runs out, is the run's.
  auto plain = Run({"--timeout-ms", "300"}, scan);
  EXPECT_EQ(plain->Wait(), 0) << plain->Err();
  EXPECT_NE(plain->Out().find("127.0.152.3:" + port + " no answer: "), std::string::npos)
      << plain->Out();
  EXPECT_NE(plain->Out().find("\nno device answered in 127.0.152.0/29\n"), std::string::npos)
      << plain->Out();
  EXPECT_EQ(plain->Out().find("\ndevice "), std::string::npos) << "a bare table: " << plain->Out();

  std::vector<std::string> json_scan = scan;
  json_scan.insert(json_scan.begin(), "--json");
  auto events_run = Run({"--timeout-ms", "300"}, json_scan);
  EXPECT_EQ(events_run->Wait(), 0) << events_run->Err();
  std::vector<std::string> silent_ones;
  for (const auto& event : JsonEvents(events_run->Out())) {
    if (event["event"] == "no_answer") {
      silent_ones.push_back(event["device"]);
      EXPECT_EQ(event["reason"], "no answer");
    }
  }
  EXPECT_EQ(silent_ones, std::vector<std::string>{"127.0.152.3:" + port});
}

// The dialog's default address is some site's real device: the command line never goes there
// unasked. The settings file still names a device when it says one.
TEST_F(OperatorView, WithoutANamedDeviceIdentifyAndUpdateAreUsageErrors) {
  StartDevices(1, 153);
  const std::string label = Label(0);
  const std::string port = label.substr(label.find(':') + 1);
  const std::string blank =
      WriteText("blank.ini", "[UPDATE]\nIPaddress=\nPortNumber=" + port + "\n");
  const std::string named =
      WriteText("named.ini", "[UPDATE]\nIPaddress=127.0.153.1\nPortNumber=" + port + "\n");
  const std::vector<std::vector<std::string>> commands{{"identify"}, UpdateArgs()};
  for (const auto& command : commands) {
    SCOPED_TRACE(command.front());
    for (const auto& settings : {dir_.File("none.ini"), blank}) {
      std::vector<std::string> args{"--settings", settings};
      args.insert(args.end(), command.begin(), command.end());
      auto refused = RunAsIs(args);
      EXPECT_EQ(refused->Wait(), kExitUsage);
      EXPECT_NE(refused->Err().find("no device given: name it with --address, --device"),
                std::string::npos)
          << refused->Err();
      EXPECT_EQ(refused->Out(), "");
    }
    EXPECT_TRUE(Device(0).Requests().empty()) << "something was sent";
  }
  auto from_settings = RunAsIs({"--settings", named, "identify"});
  EXPECT_EQ(from_settings->Wait(), 0) << from_settings->Err();
  EXPECT_FALSE(Device(0).Requests().empty());
}

// A device pads its texts; a line counts the image's bytes, the JSON keeps the bar's scale.
TEST_F(OperatorView, ProgressCountsTheImagesBytesAndDeviceTextsLoseTheirPadding) {
  SimOptions padded;
  padded.device_name = "Vexo32-K  ";
  padded.versions["PVER"] = "V3.002 ";
  padded.keep_versions = true;  // the padded version, also after each update
  StartDevices(1, 154, padded);
  const std::vector<std::string> head{"--ignore-model", "--device", Label(0)};

  auto plain = Run(head, UpdateArgs());
  ASSERT_EQ(plain->Wait(), 0) << plain->Err();
  EXPECT_NE(plain->Out().find("device \"Vexo32-K\", version \"V3.002\""), std::string::npos)
      << plain->Out();
  const std::regex progress(R"(progress (\d+)% \((\d+) of (\d+) bytes sent\))");
  std::vector<int> shown;
  const std::string out = plain->Out();
  for (std::sregex_iterator it(out.begin(), out.end(), progress), end; it != end; ++it) {
    const int percent = std::stoi((*it)[1]);
    const uint64_t bytes = std::stoull((*it)[2]);
    const uint64_t total = std::stoull((*it)[3]);
    ASSERT_GT(total, 0u);
    EXPECT_EQ(percent, static_cast<int>(bytes * 100 / total) / 10 * 10) << (*it)[0];
    shown.push_back(percent);
  }
  EXPECT_EQ(shown, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100})) << out;

  auto json_run = Run(head, {"--json", "update", "--part", "program", "--file", image_path_});
  ASSERT_EQ(json_run->Wait(), 0) << json_run->Err();
  const auto events = JsonEvents(json_run->Out());
  std::vector<json> progress_events;
  for (const auto& event : events) {
    if (event["event"] == "progress") progress_events.push_back(event);
    if (event["event"] != "identified") continue;
    EXPECT_EQ(event["name"], "Vexo32-K");
    EXPECT_EQ(event["name_raw"], "Vexo32-K  ");
    EXPECT_EQ(event["version"], "V3.002");
    EXPECT_EQ(event["version_raw"], "V3.002 ");
  }
  ASSERT_FALSE(progress_events.empty());
  const uint64_t total = SentPart(image_).size();
  for (const auto& event : progress_events) EXPECT_EQ(event["bytes_total"], total) << event;
  // The bar's scale: every byte out at 70, the device's answer takes it to 100.
  EXPECT_EQ(progress_events.back()["percent"], 100);
  for (const auto& event : progress_events) {
    if (event["bytes"] == total && event["percent"] != 100) {
      EXPECT_LE(event["percent"], 71);
    }
  }
}

}  // namespace
}  // namespace ostrel
