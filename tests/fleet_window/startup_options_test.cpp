// ostrel-fleet's start-up options and the range a scan starts from; no display needed.
#include <gtest/gtest.h>

#include <cctype>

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

// Covers unknown names, missing values, numbers outside their range or with trailing letters, and
// options that conflict or lack a partner: --part boot alone names no file to write.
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

// The values are read by this program's rules, not the parser's: decimals whatever their
// leading zeros, the last of an option given twice, and a refusal that says which rule.
TEST(FleetStartup, ReadsValuesByItsOwnRulesAndSaysWhichOneARefusalBroke) {
  EXPECT_EQ(ParseFleetStartup({"--parallel", "016"}).parallel, 16);
  EXPECT_EQ(ParseFleetStartup({"--stop-grace=010"}).stop_grace_s, 10);
  EXPECT_EQ(ParseFleetStartup({"--parallel", "4", "--parallel", "12"}).parallel, 12);
  EXPECT_TRUE(ParseFleetStartup({"-h"}).help);
  EXPECT_TRUE(ParseFleetStartup({"--version"}).version);
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--parallel", "0x10"}, "--parallel: \"0x10\" is not a number from 1 to 256"},
      {{"--parallel=+8"}, "--parallel: \"+8\" is not a number from 1 to 256"},
      {{"--stop-grace", "-1"}, "--stop-grace: \"-1\" is not a number of seconds from 0 to 86400"},
      {{"--part", "kernel", "--file", "x"}, "--part: \"kernel\" is not boot, program or font"},
      {{"--part", "boot"}, "--part needs --file or --firmware-dir"},
      {{"--file", "x", "--firmware-dir", "d"}, "--file and --firmware-dir exclude each other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    EXPECT_EQ(ParseFleetStartup(c.args).error, c.error);
  }
}

// The manual page is made from this text: the synopsis the README quotes, and every option.
TEST(FleetStartup, HelpGivesTheSynopsisAndEveryOption) {
  const std::string help = FleetUsage();
  EXPECT_NE(help.find("Usage: ostrel-fleet [--devices FILE] [--part boot|program|font --file FILE "
                      "| --firmware-dir DIR] [--parallel N] [--stop-grace S] [--range RANGE]\n"),
            std::string::npos)
      << help;
  for (const std::string option :
       {"-h,--help", "--version", "--devices FILE", "--part P", "--file FILE", "--firmware-dir DIR",
        "--parallel N", "--stop-grace S", "--range RANGE"}) {
    // An item of its own: at the start of a line, its description after it or on the next.
    const size_t at = help.find("\n  " + option);
    ASSERT_NE(at, std::string::npos) << option;
    EXPECT_TRUE(std::isspace(static_cast<unsigned char>(help.at(at + 3 + option.size()))))
        << option;
  }
}

TEST(ScanRange, TheInterfacesNetworkOrTheSlash24AroundIt) {
  EXPECT_EQ(ScanRangeFor(0xC0A8012A, 24), "192.168.1.0/24");
  EXPECT_EQ(ScanRangeFor(0x0A0B0C0D, 20), "10.11.0.0/20");
  EXPECT_EQ(ScanRangeFor(0x0A0B0C0D, 8), "10.11.12.0/24");  // too large for one scan
  EXPECT_EQ(ScanRangeFor(0x0A0B0C0D, 30), "10.11.12.12/30");
}

}  // namespace
}  // namespace ostrel
