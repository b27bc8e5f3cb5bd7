// Where a run's devices come from, and the usage errors that stop it before any traffic.
#include "cli/targets.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace ostrel::cli {
namespace {

class TargetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    options_.settings_path = dir_ + "/update.ini";
  }
  std::string Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name) << text;
    return dir_ + "/" + name;
  }
  std::vector<std::string> Labels(const TargetsResult& result) {
    std::vector<std::string> labels;
    for (const auto& d : result.devices) labels.push_back(d.Label());
    return labels;
  }

  support::TempDir scratch_;
  const std::string dir_ = scratch_.path();
  CliOptions options_;
};

TEST_F(TargetsTest, OneDeviceFromOptionsElseSettingsElseDefaults) {
  EXPECT_EQ(Labels(CollectTargets(options_)), std::vector<std::string>{"192.168.0.2:12302"});
  Write("update.ini", "[UPDATE]\nIPaddress=127.0.0.7\nPortNumber=4100\n");
  EXPECT_EQ(Labels(CollectTargets(options_)), std::vector<std::string>{"127.0.0.7:4100"});
  options_.address = "127.0.0.9";
  EXPECT_EQ(Labels(CollectTargets(options_)), std::vector<std::string>{"127.0.0.9:4100"});
  options_.port = 4200;
  EXPECT_EQ(Labels(CollectTargets(options_)), std::vector<std::string>{"127.0.0.9:4200"});
}

TEST_F(TargetsTest, ListedDevicesInOrderWithTheDefaultPortFromSettingsOrOption) {
  Write("update.ini", "[UPDATE]\nPortNumber=4100\n");
  options_.devices = {"127.0.0.2", "127.0.0.3:5"};
  options_.devices_file = Write("fleet.txt", "127.0.0.4\n127.0.0.5:6 00-11-22-33-44-55\n");
  EXPECT_EQ(
      Labels(CollectTargets(options_)),
      (std::vector<std::string>{"127.0.0.2:4100", "127.0.0.3:5", "127.0.0.4:4100", "127.0.0.5:6"}));
  options_.port = 7;
  EXPECT_EQ(Labels(CollectTargets(options_)).front(), "127.0.0.2:7");
}

TEST_F(TargetsTest, RefusesBadListsAndDuplicatesNamingThem) {
  struct Case {
    std::vector<std::string> devices;
    std::string file_text;  // empty: no --devices
    std::string error_part;
  };
  const Case cases[] = {
      {{"127.0.0.1", "127.0.0.1:12302"}, "", "127.0.0.1:12302 is listed twice"},
      {{"127.0.0.1"}, "# a\n127.0.0.1\n", "127.0.0.1:12302 is listed twice"},
      {{}, "127.0.0.2\n127.0.0.3\n127.0.0.2:12302 # again\n", "127.0.0.2:12302 is listed twice"},
      {{"127.0.0.300"}, "", "--device \"127.0.0.300\""},
      {{}, "127.0.0.2\nbad line\n", "fleet.txt:2: "},
      {{}, "# nobody\n", "lists no device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error_part);
    options_.devices = c.devices;
    options_.devices_file.reset();
    if (!c.file_text.empty()) options_.devices_file = Write("fleet.txt", c.file_text);
    const auto result = CollectTargets(options_);
    EXPECT_TRUE(result.devices.empty());
    EXPECT_NE(result.error.find(c.error_part), std::string::npos) << result.error;
  }
  options_.devices = {};
  options_.devices_file = dir_ + "/missing.txt";
  EXPECT_NE(CollectTargets(options_).error.find("missing.txt: cannot be opened"),
            std::string::npos);
  options_.devices_file = dir_;
  EXPECT_FALSE(CollectTargets(options_).error.empty());
}

}  // namespace
}  // namespace ostrel::cli
