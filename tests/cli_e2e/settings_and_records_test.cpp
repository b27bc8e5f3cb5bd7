// Settings that say what they mean and records checked before they are trusted: a typo in
// update.ini, a device added to a record by hand, a record of another file, and files too
// large to be either, each stopped before anything reaches a device.
#include <sys/resource.h>

#include <filesystem>

#include "cli_e2e/cli_site.h"
#include "sim/device_simulator.h"
#include "sim/image_maker.h"

namespace ostrel {
namespace {

using support::kExitUsage;

class SettingsAndRecords : public support::CliSite {
 protected:
  // The peak memory of any command line run so far, in KiB.
  static long ChildrenPeakKiB() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
  }
};

// Every value here, read as the device protocol's own arithmetic reads it, would reach the
// simulated device (or another host); each stops the run with its key named instead.
TEST_F(SettingsAndRecords, EachBadSettingsValueStopsTheRunBeforeAnyRequest) {
  StartDevices(1, 54);
  const std::string port = std::to_string(Device(0).Port());
  const std::string good = "[UPDATE]\nIPaddress=127.0.54.1\nPortNumber=" + port + "\n";
  struct Case {
    std::string settings;
    std::string named;  // key="value" as the error names it
  } cases[] = {
      {"[UPDATE]\nIPaddress=127.0.54.1.9\nPortNumber=" + port + "\n", "IPaddress=\"127.0.54.1.9\""},
      {"[UPDATE]\nIPaddress=127.0.54.1junk\nPortNumber=" + port + "\n",
       "IPaddress=\"127.0.54.1junk\""},
      {"[UPDATE]\nIPaddress=127.0.53.257\nPortNumber=" + port + "\n", "IPaddress=\"127.0.53.257\""},
      {"[UPDATE]\nIPaddress=2130720257\nPortNumber=" + port + "\n", "IPaddress=\"2130720257\""},
      {"[UPDATE]\nIPaddress=224.0.0.1\nPortNumber=" + port + "\n", "IPaddress=\"224.0.0.1\""},
      {"[UPDATE]\nIPaddress=127.0.54.1\nPortNumber=" + port + "abc\n",
       "PortNumber=\"" + port + "abc\""},
      {"[UPDATE]\nIPaddress=127.0.54.1\nPortNumber=" + std::to_string(65536 + Device(0).Port()) +
           "\n",
       "PortNumber=\"" + std::to_string(65536 + Device(0).Port()) + "\""},
      {"[UPDATE]\nIPaddress=127.0.54.1\nPortNumber=0\n", "PortNumber=\"0\""},
      {good + "[Qan]\nMACaddress=1-2-3\n", "MACaddress=\"1-2-3\""},
      {good + "[Qan]\nMACaddress=ff-ff-ff-ff-ff-ff-ff\n", "MACaddress=\"ff-ff-ff-ff-ff-ff-ff\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    const std::string settings = WriteText("bad.ini", c.settings);
    for (const auto& command : {std::vector<std::string>{"identify"}, UpdateArgs()}) {
      std::vector<std::string> args{"--settings", settings};
      args.insert(args.end(), command.begin(), command.end());
      auto process = RunAsIs(args);
      EXPECT_EQ(process->Wait(), kExitUsage) << process->Err();
      EXPECT_NE(process->Err().find(settings + ": " + c.named), std::string::npos)
          << process->Err();
    }
  }
  EXPECT_EQ(Device(0).Connections(), 0u);

  // Leading zeros and blanks mean what they always meant.
  const std::string padded =
      WriteText("padded.ini", "[UPDATE]\nIPaddress= 127.000.054.001 \nPortNumber=0" + port + "\n");
  auto process = RunAsIs({"--settings", padded, "identify"});
  EXPECT_EQ(process->Wait(), 0) << process->Err();
  EXPECT_EQ(Device(0).Connections(), 1u);
}

TEST_F(SettingsAndRecords, AddressesNoDeviceCanHaveAreRefusedWithTheReason) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::string list = WriteText("list.txt", "127.0.0.1\n255.255.255.255:12302\n");
  const std::string record = WriteText(
      "record.jsonl", R"({"event":"run","device":null,"devices":[{"device":"224.0.0.1:12302"}]})");
  const Case cases[] = {
      {{"--device", "0.0.0.0", "identify"}, "\"0.0.0.0\" is the unspecified address"},
      {{"--address", "255.255.255.255", "identify"},
       "\"255.255.255.255\" is the broadcast address"},
      {{"--device", "239.1.1.1:4000", "identify"}, "\"239.1.1.1\" is a multicast address"},
      {{"--devices", list, "identify"}, ":2: \"255.255.255.255\" is the broadcast address"},
      {{"--rerun", record, "identify"}, ":1: \"224.0.0.1\" is a multicast address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto process = Run(c.args);
    EXPECT_EQ(process->Wait(), kExitUsage);
    EXPECT_NE(process->Err().find(c.error), std::string::npos) << process->Err();
  }
}

// A record edited to add a result line for a device outside its run: that device is noted and
// never contacted.
TEST_F(SettingsAndRecords, ADeviceOnlyAResultLineNamesIsNotRunAgain) {
  StartDevices(2, 55);
  auto first = Run({"--json", "--device", Label(0)}, UpdateArgs());
  ASSERT_EQ(first->Wait(), 0) << first->Err();
  const uint32_t connections = Device(0).Connections();
  const std::string record =
      WriteText("tampered.jsonl", first->Out() + R"({"event":"result","device":")" + Label(1) +
                                      R"(","ok":false,"status":16})" + "\n");
  auto rerun = Run({"--json", "--rerun", record}, UpdateArgs());
  ASSERT_EQ(rerun->Wait(), 0) << rerun->Err();
  EXPECT_NE(rerun->Err().find(Label(1) + " is not a device of the record's run"), std::string::npos)
      << rerun->Err();
  EXPECT_NE(rerun->Err().find("nothing to run again"), std::string::npos);
  EXPECT_EQ(Device(1).Connections(), 0u);
  EXPECT_EQ(Device(0).Connections(), connections);
}

TEST_F(SettingsAndRecords, ARecordOfAnotherFileNeedsRerunOtherFile) {
  StartDevices(1, 56);
  auto first = Run({"--json", "--device", Label(0)}, UpdateArgs());
  ASSERT_EQ(first->Wait(), 0) << first->Err();
  const uint32_t per_update = Device(0).Connections();
  const std::string record = WriteText("first.jsonl", first->Out());
  ImageRecipe recipe;
  recipe.version = "V3.003";
  const auto other = MakeFirmwareImage(recipe).bytes;
  const std::string other_path = dir_.File("other.bin");
  support::WriteFile(other_path, other);
  const std::vector<std::string> other_update{"update", "--part", "program", "--file", other_path};

  // The same file again is no difference.
  auto same = Run({"--json", "--rerun", record, "--rerun-all"}, UpdateArgs());
  ASSERT_EQ(same->Wait(), 0) << same->Err();
  EXPECT_EQ(Device(0).Connections(), 2 * per_update);

  auto refused = Run({"--json", "--rerun", record, "--rerun-all"}, other_update);
  EXPECT_EQ(refused->Wait(), kExitUsage);
  EXPECT_NE(refused->Err().find("the record's run wrote a program file of 1048576 bytes"),
            std::string::npos)
      << refused->Err();
  EXPECT_NE(refused->Err().find("add --rerun-other-file"), std::string::npos);
  EXPECT_EQ(Device(0).Connections(), 2 * per_update);

  auto allowed =
      Run({"--json", "--rerun", record, "--rerun-all", "--rerun-other-file"}, other_update);
  ASSERT_EQ(allowed->Wait(), 0) << allowed->Err();
  EXPECT_NE(allowed->Err().find("this run writes a program file"), std::string::npos);
  EXPECT_EQ(Device(0).Connections(), 3 * per_update);
  // The device keeps the latest image under the part's name.
  const auto requests = Device(0).Requests();
  const auto last_write = std::find_if(requests.rbegin(), requests.rend(), [](const auto& r) {
    return r.name == "REQ_WRITE_FIRMWARE";
  });
  ASSERT_NE(last_write, requests.rend());
  EXPECT_EQ(support::ReadFile(Device(0).OutputDir() + "/" + last_write->stored_file),
            SentPart(other));
}

// One 200 MB line, as a file named by mistake might hold: a settings file is refused from its
// size, a record at the line that passes the bound; neither is read whole.
TEST_F(SettingsAndRecords, SettingsAndRecordsTooLargeAreRefusedWithBoundedMemory) {
  const std::string big_settings = WriteText("big.ini", "[UPDATE]\nIPaddress=127.0.0.1\nBOOT=");
  std::filesystem::resize_file(big_settings, uintmax_t{200} << 20);
  const std::string big_record =
      WriteText("big.jsonl", R"({"event":"run","devices":[{"device":"127.0.0.1:12302"}]})"
                             "\n"
                             R"({"event":"status","text":")");
  std::filesystem::resize_file(big_record, uintmax_t{200} << 20);
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"--settings", big_settings, "identify"}, big_settings + ": larger than 4 MiB"},
      {{"--settings", big_settings, "--address", "127.0.0.1", "identify"},
       big_settings + ": larger than 4 MiB"},
      {{"--settings", dir_.File("none.ini"), "--rerun", big_record, "identify"},
       big_record + ":2: a line larger than 4 MiB, which no run record holds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto process = RunAsIs(c.args);
    EXPECT_EQ(process->Wait(), kExitUsage);
    EXPECT_NE(process->Err().find(c.error), std::string::npos) << process->Err();
  }
  EXPECT_LT(ChildrenPeakKiB(), 64 * 1024);
}

}  // namespace
}  // namespace ostrel
