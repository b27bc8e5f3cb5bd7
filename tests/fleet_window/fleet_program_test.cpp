// ostrel-fleet as a user starts it: its options, a list refused before any window opens, the
// folders of its records and its list, nothing written before Update, and SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "protocol/requests.h"
#include "sim/device_simulator.h"
#include "support/child_process.h"
#include "support/engine_harness.h"
#include "support/json_event_schema.h"
#include "support/poll_until.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path ProgramPath() {
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "fleet_window" /
         "ostrel-fleet";
}

struct Exit {
  int status = -1;
  std::string err;
};

// The lines of a record that end in a line break, read as JSON; a line still being written
// is not one of them.
std::vector<nlohmann::json> WholeLines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<nlohmann::json> lines;
  std::string line;
  while (std::getline(in, line) && !in.eof())
    lines.push_back(nlohmann::json::parse(line, nullptr, false));
  return lines;
}

class FleetProgram : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fs::exists(ProgramPath())) << "build ostrel-fleet first"; }

  void Start(const std::vector<std::string>& args) {
    std::vector<std::string> command{ProgramPath().string()};
    command.insert(command.end(), args.begin(), args.end());
    program_.emplace(command,
                     support::ChildSetup{.folder = dir_.path(),
                                         .environment = {{"XDG_DATA_HOME", dir_.File("data")},
                                                         {"XDG_CONFIG_HOME", dir_.File("config")},
                                                         {"XDG_RUNTIME_DIR", dir_.path()},
                                                         {"QT_QPA_PLATFORM", "offscreen"}},
                                         .err = {.file = dir_.File("stderr.txt")}});
  }

  std::optional<Exit> Wait(std::chrono::milliseconds limit) {
    const auto exit = program_->Wait(limit);
    if (!exit) return std::nullopt;
    const auto bytes = support::ReadFile(dir_.File("stderr.txt"));
    return Exit{exit->ShellStatus(), std::string(bytes.begin(), bytes.end())};
  }

  support::TempDir dir_;
  std::optional<support::ChildProcess> program_;
};

TEST_F(FleetProgram, AListThatNamesADeviceWronglyIsAUsageErrorBeforeAnyWindow) {
  std::ofstream(dir_.File("site.txt")) << "127.0.0.1:9\nnot-an-address\n";
  Start({"--devices", "site.txt"});
  const auto exit = Wait(30s);
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->status, 100);
  EXPECT_NE(exit->err.find("site.txt:2"), std::string::npos) << exit->err;
  Start({"--parallel", "0"});
  const auto second = Wait(30s);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 100);
}

// Every request of the window takes the settings' port and hardware address: a value that does
// not say what it means stops it before any window opens, naming the key; so does a file too
// large to be a settings file.
TEST_F(FleetProgram, SettingsThatDoNotSayWhatTheyMeanAreAUsageErrorBeforeAnyWindow) {
  struct Case {
    std::string settings;
    std::string named;
  } cases[] = {
      {"[UPDATE]\nPortNumber=12302x\n", "update.ini: PortNumber=\"12302x\""},
      {"[UPDATE]\nPortNumber=-1\n", "update.ini: PortNumber=\"-1\""},
      {"[Qan]\nMACaddress=1-2-3\n", "update.ini: MACaddress=\"1-2-3\""},
      {"[UPDATE]\nIPaddress=300.1.1.1\n", "update.ini: IPaddress=\"300.1.1.1\""},
      {"[UPDATE]\n" + std::string(std::size_t{5} << 20, ';') + "\n",
       "update.ini: larger than 4 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    std::ofstream(dir_.File("update.ini"), std::ios::trunc) << c.settings;
    Start({});
    const auto exit = Wait(30s);
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->status, 100);
    EXPECT_NE(exit->err.find(c.named), std::string::npos) << exit->err;
  }
}

TEST_F(FleetProgram, PreloadsListAndFileWritesNothingAndEndsInOrderOnSigterm) {
  SimOptions options;
  options.port = 0;
  options.out_dir = dir_.File("device");
  DeviceSimulator sim(options);
  ASSERT_TRUE(sim.Start()) << sim.StartError();
  std::ofstream(dir_.File("site.txt")) << "127.0.0.1:" << sim.Port() << "\n";
  auto image = support::PatternImage(0x100000);
  support::WriteFile(dir_.File("program.bin"), image);
  Start({"--devices", "site.txt", "--part", "program", "--file", "program.bin", "--parallel", "4"});

  // The identification's record appears where XDG_DATA_HOME says: its lines and its table,
  // the first ending with the device's result.
  const fs::path reports = dir_.File("data/ostrel-update/reports");
  std::vector<nlohmann::json> lines;
  const auto whole_report = [&] {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(reports, error)) {
      if (entry.path().extension() != ".jsonl") continue;
      auto table = entry.path();
      lines = WholeLines(entry.path());
      if (!lines.empty() && lines.back().contains("ok") &&
          fs::exists(table.replace_extension(".csv"))) {
        return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(support::PollUntil(whole_report, 60s, 50ms)) << "no whole report in " << reports;
  for (const auto& line : lines) EXPECT_TRUE(support::IsSchemaEvent(line)) << line;
  EXPECT_EQ(lines.back()["ok"], 1);
  EXPECT_TRUE(lines.back()["sha256"].is_null());  // an identification writes no file
  // The list is remembered where XDG_CONFIG_HOME says.
  const auto remembered = support::ReadFile(dir_.File("config/ostrel-update/fleet-devices.txt"));
  EXPECT_NE(std::string(remembered.begin(), remembered.end())
                .find("127.0.0.1:" + std::to_string(sim.Port())),
            std::string::npos);

  program_->Signal(SIGTERM);
  const auto exit = Wait(support::Stretched(10s));
  ASSERT_TRUE(exit) << "no orderly end after SIGTERM";
  EXPECT_EQ(exit->status, 0) << exit->err;
  // Nothing beyond the connect sequence reached the device.
  for (const auto& request : sim.Requests()) {
    EXPECT_NE(request.command_id, static_cast<uint16_t>(RequestId::REQ_WRITE_FIRMWARE));
    EXPECT_NE(request.command_id, static_cast<uint16_t>(RequestId::REQ_UPDATE_CHANGEOVER));
  }
  EXPECT_FALSE(sim.Requests().empty());
}

}  // namespace
}  // namespace ostrel
