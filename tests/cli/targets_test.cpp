// Where a run's devices come from, and the usage errors that stop it before any traffic.
#include "cli/targets.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/settings_file.h"
#include "support/temp_dir.h"

namespace ostrel::cli {
namespace {

// Each test sets options_ and writes the files they name into a scratch folder, then calls Collect
// and compares labels or the error text. Options stay set between calls in one test, so later
// expectations build on earlier steps.
class TargetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With an empty folder path the settings path would become /update.ini, outside the scratch
    // folder.
    ASSERT_FALSE(dir_.empty());
    // Only the path is set here. The file does not exist until a test writes it, and the defaults
    // are checked in that state.
    options_.settings_path = dir_ + "/update.ini";
  }
  // The stream is a temporary, closed at the end of its statement, so the text is on file before
  // the path is returned. Writing the same name again replaces the old text.
  std::string Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name) << text;
    return dir_ + "/" + name;
  }
  // The targets with the settings read as the run reads them.
  TargetsResult Collect() const {
    // The settings are read anew on each call, so a Write between two calls takes effect.
    return CollectTargets(options_, ReadDeviceSettings(options_.settings_path));
  }
  std::vector<std::string> Labels(const TargetsResult& result) {
    std::vector<std::string> labels;
    for (const auto& d : result.devices) labels.push_back(d.Label());
    return labels;
  }

  support::TempDir scratch_;
  // Initialised from scratch_, so it must stay declared after it.
  const std::string dir_ = scratch_.path();
  CliOptions options_;
};

TEST_F(TargetsTest, OneDeviceFromOptionsElseSettingsElseDefaults) {
  EXPECT_EQ(Labels(Collect()), std::vector<std::string>{"192.168.0.2:12302"});
  // Address and port are settled separately: with only the address option given, the port is still
  // 4100 from the settings, until the port option replaces that too.
  Write("update.ini", "[UPDATE]\nIPaddress=127.0.0.7\nPortNumber=4100\n");
  EXPECT_EQ(Labels(Collect()), std::vector<std::string>{"127.0.0.7:4100"});
  options_.address = "127.0.0.9";
  EXPECT_EQ(Labels(Collect()), std::vector<std::string>{"127.0.0.9:4100"});
  options_.port = 4200;
  EXPECT_EQ(Labels(Collect()), std::vector<std::string>{"127.0.0.9:4200"});
}

// The option is read as --device reads, and so is the settings file: neither turns a typo
// into another host.
TEST_F(TargetsTest, TheAddressOptionIsAFourPartAddressOrAUsageError) {
  // Cut to three digits, the last part would be 100 and name another host, so the whole value has
  // to be refused.
  Write("update.ini", "[UPDATE]\nIPaddress=127.0.0.1000\n");
  auto from_settings = Collect();
  EXPECT_TRUE(from_settings.devices.empty());
  EXPECT_NE(from_settings.error.find("IPaddress=\"127.0.0.1000\""), std::string::npos)
      << from_settings.error;
  // With a good address in the settings, an empty device list below also proves that a refused
  // option does not fall back to them.
  Write("update.ini", "[UPDATE]\nIPaddress=127.0.0.1\n");
  for (const char* refused :
       {"383.0.0.1", "127.0.0.1000", "127.0.0.1 junk", "127.0.0.1:99", "127.0.0", "", "0x7f.0.0.1",
        "127.0.0.-1", "127..0.1", "0.0.0.0", "255.255.255.255", "224.0.0.1"}) {
    SCOPED_TRACE(refused);
    options_.address = refused;
    const auto result = Collect();
    EXPECT_TRUE(result.devices.empty());
    EXPECT_NE(result.error.find("--address \"" + std::string(refused) + "\""), std::string::npos)
        << result.error;
  }
  // A last part of 255 is allowed; only the all-255 address above is refused. The port is the
  // default 12302 because the settings now hold no PortNumber.
  options_.address = "127.0.0.255";
  EXPECT_EQ(Labels(Collect()), std::vector<std::string>{"127.0.0.255:12302"});
}

TEST_F(TargetsTest, AListFromANamedPipe) {
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A list written into the pipe by a writer that has gone by the time it is read; a reader
  // that takes nothing keeps the pipe's bytes meanwhile.
  const int keeper = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(keeper, 0);
  // A non-blocking open for writing fails while nobody has the pipe open for reading, so the
  // keeper has to be opened first.
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  const std::string list = "127.0.0.2\n127.0.0.3:5\n";
  ASSERT_EQ(::write(writer, list.data(), list.size()), static_cast<ssize_t>(list.size()));
  ::close(writer);
  options_.devices_file = fifo;
  // With the writer closed, the reader gets the two lines and then end of file. The extra
  // parentheses keep the commas in the braces from splitting the macro's arguments.
  EXPECT_EQ(Labels(Collect()), (std::vector<std::string>{"127.0.0.2:12302", "127.0.0.3:5"}));
  ::close(keeper);
  // Nobody writes: the list is empty at once rather than waited for.
  EXPECT_NE(Collect().error.find("lists no device"), std::string::npos);
}

TEST_F(TargetsTest, ListedDevicesInOrderWithTheDefaultPortFromSettingsOrOption) {
  Write("update.ini", "[UPDATE]\nPortNumber=4100\n");
  options_.devices = {"127.0.0.2", "127.0.0.3:5"};
  // The second line also carries a hardware address, which the label does not show.
  options_.devices_file = Write("fleet.txt", "127.0.0.4\n127.0.0.5:6 00-11-22-33-44-55\n");
  EXPECT_EQ(Labels(Collect()), (std::vector<std::string>{"127.0.0.2:4100", "127.0.0.3:5",
                                                         "127.0.0.4:4100", "127.0.0.5:6"}));
  // The option beats the 4100 of the settings for a device listed without a port.
  options_.port = 7;
  EXPECT_EQ(Labels(Collect()).front(), "127.0.0.2:7");
}

TEST_F(TargetsTest, RefusesBadListsAndDuplicatesNamingThem) {
  struct Case {
    std::vector<std::string> devices;
    std::string file_text;  // empty: no --devices
    std::string error_part;
  };
  // Duplicates are found after the default port is filled in, so a bare address equals the same
  // one with :12302, whether both come from options, from the file or from one of each.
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
    // Without the reset, a row with no file text would still read the previous row's list.
    options_.devices_file.reset();
    if (!c.file_text.empty()) options_.devices_file = Write("fleet.txt", c.file_text);
    const auto result = Collect();
    // One bad entry refuses the whole list, including the good devices before it.
    EXPECT_TRUE(result.devices.empty());
    EXPECT_NE(result.error.find(c.error_part), std::string::npos) << result.error;
  }
  options_.devices = {};
  options_.devices_file = dir_ + "/missing.txt";
  EXPECT_NE(Collect().error.find("missing.txt: cannot be opened"), std::string::npos);
  options_.devices_file = dir_;
  EXPECT_NE(Collect().error.find("is a folder"), std::string::npos);
  // This device never runs out of bytes, so the bound must stop the reading itself.
  options_.devices_file = "/dev/zero";
  EXPECT_NE(Collect().error.find("larger than 4 MiB"), std::string::npos);
}

TEST_F(TargetsTest, AReRunTakesTheDevicesOfTheRecordThatDidNotComplete) {
  // The record lists two devices but holds a result only for the first. The second has no end at
  // all and so counts as not completed.
  options_.rerun_path =
      Write("last.jsonl", R"({"event":"run","device":null,"devices":[)"
                          R"({"device":"127.0.0.2:4000","mac":"02-00-00-00-00-52"},)"
                          R"({"device":"127.0.0.3:4000","mac":null}]})"
                          "\n"
                          R"({"event":"result","device":"127.0.0.2:4000","ok":true})"
                          "\n");
  auto result = Collect();
  ASSERT_TRUE(result.error.empty()) << result.error;
  EXPECT_TRUE(result.from_record);
  EXPECT_EQ(Labels(result), std::vector<std::string>{"127.0.0.3:4000"});
  options_.rerun_all = true;
  result = Collect();
  EXPECT_EQ(Labels(result), (std::vector<std::string>{"127.0.0.2:4000", "127.0.0.3:4000"}));
  ASSERT_TRUE(result.devices.front().hardware_address);
  // The record's hardware address ends in 52, read as hexadecimal into the last of its bytes.
  EXPECT_EQ((*result.devices.front().hardware_address)[5], 0x52);
}

// A run of a large site writes a record far past the bound of one line: only its lines are held
// to the bound, and a line past it is refused by its number.
TEST_F(TargetsTest, ARecordOfAnyLengthIsReadWithEachLineHeldToTheBound) {
  constexpr int kDevices = 500;
  // Gives 200 devices to each third part, so labels stay distinct and valid: index 199 ends in
  // 1.200, index 200 in 2.1.
  auto label = [](int i) {
    return "127.0." + std::to_string(1 + i / 200) + "." + std::to_string(1 + i % 200) + ":4000";
  };
  std::string record = R"({"event":"run","device":null,"devices":[)";
  for (int i = 0; i < kDevices; ++i) {
    record += std::string(i == 0 ? "" : ",") + R"({"device":")" + label(i) + R"(","mac":null})";
  }
  record += "]}\n";
  // 50,000 lines of roughly 95 bytes carry the record past 4 MiB. They end in CR LF and the others
  // in LF, so both endings must be read.
  for (int percent = 1; percent <= 100; ++percent) {
    for (int i = 0; i < kDevices; ++i) {
      record += R"({"event":"progress","device":")" + label(i) + R"(","percent":)" +
                std::to_string(percent) + R"(,"bytes":)" + std::to_string(percent * 10485) +
                R"(,"bytes_total":1048576})" + "\r\n";
    }
  }
  std::vector<std::string> failed;
  for (int i = 0; i < kDevices; ++i) {
    record += R"({"event":"result","device":")" + label(i) + R"(","ok":)" +
              (i % 2 != 0 ? "false" : "true") + "}\n";
    if (i % 2 != 0) failed.push_back(label(i));
  }
  // Below the bound the test would pass without proving anything.
  ASSERT_GT(record.size(), kMaxSettingsFileBytes);
  options_.rerun_path = Write("site.jsonl", record);
  auto result = Collect();
  ASSERT_TRUE(result.error.empty()) << result.error;
  EXPECT_EQ(Labels(result), failed);
  options_.rerun_all = true;
  EXPECT_EQ(Collect().devices.size(), size_t{kDevices});

  const std::string long_line = R"({"event":"status","device":"127.0.0.1:4000","text":")" +
                                std::string(kMaxSettingsFileBytes, 'x') + "\"}\n";
  options_.rerun_path = Write("long.jsonl", record.substr(0, record.find('\n') + 1) +
                                                R"({"event":"result","device":"127.0.1.1:4000"})"
                                                "\n" +
                                                long_line + record);
  result = Collect();
  EXPECT_TRUE(result.devices.empty());
  EXPECT_EQ(result.error,
            dir_ + "/long.jsonl:3: a line larger than 4 MiB, which no run record holds");
}

}  // namespace
}  // namespace ostrel::cli
