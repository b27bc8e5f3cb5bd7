// ostrel-fleet's start-up options and the range a scan starts from; no display needed.
#include <gtest/gtest.h>

#include "fleet_window/scan_range.h"
#include "fleet_window/startup_options.h"

namespace ostrel {
namespace {

TEST(FleetStartup, ReadsEveryOptionBothWays) {
  const auto startup =
      ParseFleetStartup({"--devices", "site.txt", "--part=boot", "--file", "boot.bin",
                         "--parallel=16", "--stop-grace", "0", "--range", "127.0.0.1/32"});
  EXPECT_EQ(startup.error, "");
  EXPECT_EQ(startup.devices_file, "site.txt");
  EXPECT_EQ(startup.part, FirmwarePart::kBoot);
  EXPECT_EQ(startup.file, "boot.bin");
  EXPECT_EQ(startup.parallel, 16);
  EXPECT_EQ(startup.stop_grace_s, 0);
  EXPECT_EQ(startup.range, "127.0.0.1/32");
  EXPECT_FALSE(ParseFleetStartup({}).range);
  const auto library = ParseFleetStartup({"--part", "program", "--firmware-dir=firmware"});
  EXPECT_EQ(library.error, "");
  EXPECT_EQ(library.part, FirmwarePart::kProgram);
  EXPECT_EQ(library.firmware_dir, "firmware");
  EXPECT_FALSE(library.file);
  EXPECT_TRUE(ParseFleetStartup({"--help"}).help);
  EXPECT_TRUE(ParseFleetStartup({}).error.empty());
}

TEST(FleetStartup, RefusesWhatItCannotUse) {
  EXPECT_NE(ParseFleetStartup({"--part", "kernel", "--file", "x"}).error, "");
  EXPECT_NE(ParseFleetStartup({"--part", "boot"}).error, "");
  EXPECT_NE(ParseFleetStartup({"--file", "x.bin", "--firmware-dir", "firmware"}).error, "");
  EXPECT_NE(ParseFleetStartup({"--firmware-dir"}).error, "");
  EXPECT_NE(ParseFleetStartup({"--parallel", "0"}).error, "");
  EXPECT_NE(ParseFleetStartup({"--parallel", "257"}).error, "");
  EXPECT_NE(ParseFleetStartup({"--parallel", "8x"}).error, "");
  EXPECT_NE(ParseFleetStartup({"--devices"}).error, "");
  EXPECT_NE(ParseFleetStartup({"--stop-grace", "-1"}).error, "");
  EXPECT_NE(ParseFleetStartup({"--stop-grace", "86401"}).error, "");
  EXPECT_NE(ParseFleetStartup({"--dry-run"}).error, "");
  EXPECT_NE(ParseFleetStartup({"--range", "127.0.0.300/24"}).error, "");
}

TEST(ScanRange, TheInterfacesNetworkOrTheSlash24AroundIt) {
  EXPECT_EQ(ScanRangeFor(0xC0A8012A, 24), "192.168.1.0/24");
  EXPECT_EQ(ScanRangeFor(0x0A0B0C0D, 20), "10.11.0.0/20");
  EXPECT_EQ(ScanRangeFor(0x0A0B0C0D, 8), "10.11.12.0/24");  // too large for one scan
  EXPECT_EQ(ScanRangeFor(0x0A0B0C0D, 30), "10.11.12.12/30");
}

}  // namespace
}  // namespace ostrel
