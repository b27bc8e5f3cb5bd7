// The device's address, port and hardware address from update.ini: each bad value refused with
// the file, the key and the value; a missing key keeps its default.
#include "controller/device_settings.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>

#include "controller/update_engine.h"
#include "platform/settings_file.h"
#include "support/temp_dir.h"

namespace ostrel {
namespace {

class DeviceSettingsTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& text) {
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
    return path_;
  }

  support::TempDir dir_;
  const std::string path_ = dir_.File("update.ini");
};

TEST_F(DeviceSettingsTest, EachBadValueIsRefusedNamingTheFileTheKeyAndTheValue) {
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"UPDATE", "IPaddress", "localhost"},
      {"UPDATE", "IPaddress", "300.1.1.1"},
      {"UPDATE", "IPaddress", "2130706433"},
      {"UPDATE", "IPaddress", "127.0.0"},
      {"UPDATE", "IPaddress", "127.0.0.1:12302"},
      {"UPDATE", "IPaddress", "0.0.0.0"},
      {"UPDATE", "IPaddress", "255.255.255.255"},
      {"UPDATE", "IPaddress", "224.0.0.1"},
      {"UPDATE", "PortNumber", "abc"},
      {"UPDATE", "PortNumber", "0"},
      {"UPDATE", "PortNumber", "-1"},
      {"UPDATE", "PortNumber", "65537"},
      {"UPDATE", "PortNumber", "80x"},
      {"UPDATE", "PortNumber", ""},
      {"Qan", "MACaddress", "1-2-3"},
      {"Qan", "MACaddress", "01-02-03-04-05"},
      {"Qan", "MACaddress", "01:02:03:04:05:06"},
      {"Qan", "MACaddress", "0g-02-03-04-05-06"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    Write(std::string("[") + c.section + "]\n" + c.key + "=" + c.value + "\n");
    const DeviceSettings read = ReadDeviceSettings(path_);
    EXPECT_NE(read.problem.find(path_ + ": " + c.key + "=\"" + c.value + "\""), std::string::npos)
        << read.problem;
  }
}

TEST_F(DeviceSettingsTest, GoodValuesAndMissingKeysReadAsTheySay) {
  Write(
      "[UPDATE]\nIPaddress= 010.000.0.021 \nPortNumber=\" 4000 "
      "\"\n[Qan]\nMACaddress=00-1D-c1-0e-32-4b\n");
  DeviceSettings read = ReadDeviceSettings(path_);
  ASSERT_EQ(read.problem, "");
  EXPECT_EQ(read.address, 0x0A000015u);
  EXPECT_EQ(read.port, 4000);
  EXPECT_EQ(read.hardware_address, (std::array<uint8_t, 8>{0x00, 0x1d, 0xc1, 0x0e, 0x32, 0x4b}));

  // The defaults: 192.168.0.2, 12302, ff-ff-ff-ff-ff-ff; no file at all reads the same.
  for (const std::string& text : {std::string("[UPDATE]\nTYPE=1\n"), std::string()}) {
    if (text.empty())
      std::filesystem::remove(path_);
    else
      Write(text);
    read = ReadDeviceSettings(path_);
    ASSERT_EQ(read.problem, "");
    EXPECT_EQ(read.address, 0xC0A80002u);
    EXPECT_EQ(read.port, 12302);
    EXPECT_EQ(read.hardware_address, (std::array<uint8_t, 8>{0xff, 0xff, 0xff, 0xff, 0xff, 0xff}));
    // What a job carries when no one gives it a hardware address.
    EXPECT_EQ(read.hardware_address, kDefaultHardwareAddress);
  }

  // An empty address names no device, which the caller decides about.
  Write("[UPDATE]\nIPaddress=\n");
  read = ReadDeviceSettings(path_);
  EXPECT_EQ(read.problem, "");
  EXPECT_FALSE(read.address);
}

// A 200 MB file of one line is refused from its size, never read whole; its keys read as
// missing.
TEST_F(DeviceSettingsTest, AFileTooLargeToBeSettingsIsRefusedWithoutBeingRead) {
  {
    std::ofstream out(path_, std::ios::binary);
    out << "[UPDATE]\nIPaddress=127.0.0.1\nBOOT=";
  }
  std::filesystem::resize_file(path_, uintmax_t{200} << 20);
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  const DeviceSettings read = ReadDeviceSettings(path_);
  EXPECT_NE(read.problem.find(path_ + ": larger than 4 MiB"), std::string::npos) << read.problem;
  EXPECT_EQ(SettingsFile::Read(path_).String("UPDATE", "IPaddress", "none"), "none");
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kilobytes of peak memory grown";
}

}  // namespace
}  // namespace ostrel
