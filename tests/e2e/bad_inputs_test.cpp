// Odd settings files and firmware files that change under the program: defaults where they
// belong, status 6 after the cleanup requests, and the firmware file never written.
#include "e2e_support.h"
#include "platform/settings_file.h"
#include "platform/update_settings.h"
#include "status_log.h"

namespace ostrel::e2e {
namespace {

using ::testing::ElementsAre;

constexpr uint32_t kMiB = 0x100000;

struct OddSettings {
  const char* name;
  std::string contents;
  int type;           // what TYPE reads as
  int ignored_model;  // what IgnoredModel reads as
  std::string ip_address;
};

// Whole files as an operator might leave them; every key not read from the file keeps its
// default, and an integer that is no number reads as 0, like atoi.
TEST(ReadUpdateSettingsOfOddFiles, KeepsDefaultsWhereNothingUsableIsWritten) {
  const std::string kDefaultIp{kDefaultIpAddress};
  const std::vector<OddSettings> cases{
      {"empty", "", 1, 0, kDefaultIp},
      {"binary bytes", std::string("\x00\xff\xfe[UPDATE\x00]\n\x80TYPE=7\n", 17), 1, 0, kDefaultIp},
      {"huge line before the section", std::string(4 << 20, 'x') + "\n[UPDATE]\nTYPE=3\n", 3, 0,
       kDefaultIp},
      {"huge value", "[UPDATE]\nIPaddress=" + std::string(1 << 20, '9') + "\nTYPE=4\n", 4, 0,
       std::string(kMaxProfileText, '9')},
      {"keys without a section", "TYPE=5\nIgnoredModel=1\nIPaddress=127.0.0.1\n", 1, 0, kDefaultIp},
      {"duplicate keys", "[UPDATE]\nTYPE=2\nTYPE=9\nIgnoredModel=1\nIgnoredModel=0\n", 2, 1,
       kDefaultIp},
      {"non-numeric integers", "[UPDATE]\nTYPE=two\nIgnoredModel=yes\n", 0, 0, kDefaultIp},
      {"integers with trailing text", "[UPDATE]\nTYPE=2nd\nIgnoredModel= 1 ; on\n", 2, 1,
       kDefaultIp},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("update.ini");
    WriteFile(path, std::vector<uint8_t>(c.contents.begin(), c.contents.end()));
    const UpdateSettings settings = ReadUpdateSettings(path);
    EXPECT_EQ(settings.type, c.type);
    EXPECT_EQ(settings.ignored_model, c.ignored_model);
    EXPECT_EQ(settings.ip_address, c.ip_address);
    EXPECT_EQ(settings.port_number, kDefaultPortNumber);
    EXPECT_EQ(settings.boot, "");
    EXPECT_EQ(settings.program, "");
  }
}

// What happens to the firmware file after the dialog inspected it and before the update reads
// it, and what must still be true of its path afterwards: the program only ever reads it.
struct FileChange {
  const char* name;
  void (*apply)(const std::string& path);
  bool (*untouched)(const std::string& path);
};

const FileChange kChanges[] = {
    {"Vanishes", [](const std::string& path) { std::filesystem::remove(path); },
     [](const std::string& path) {
       return !std::filesystem::exists(std::filesystem::symlink_status(path));
     }},
    {"BecomesADirectory",
     [](const std::string& path) {
       std::filesystem::remove(path);
       std::filesystem::create_directory(path);
     },
     [](const std::string& path) {
       return std::filesystem::is_directory(path) && std::filesystem::is_empty(path);
     }},
    {"BecomesADanglingLink",
     [](const std::string& path) {
       std::filesystem::remove(path);
       std::filesystem::create_symlink(path + ".gone", path);
     },
     [](const std::string& path) {
       return std::filesystem::is_symlink(path) && !std::filesystem::exists(path + ".gone");
     }},
};

struct ChangedFileCase {
  FileChange change;
  bool pieces;
};

class FirmwareFileChanges : public EngineAgainstSimulator,
                            public ::testing::WithParamInterface<ChangedFileCase> {
 protected:
  StatusLog log_;  // outlives the engine, which TearDown destroys
};

TEST_P(FirmwareFileChanges, ReportsStatus6AfterTheCleanupAndLeavesTheFileAlone) {
  StartAll({}, std::chrono::milliseconds(300));
  engine_->SetDialog(&log_);
  const uint8_t part = GetParam().pieces ? kPartProgram : kPartBoot;
  const std::string path = dir_.File("image.bin");
  WriteFile(path, Pattern(GetParam().pieces ? 4 * kMiB : kMiB));
  SetPart(part);
  const auto info = InspectImageFile(path, part);
  ASSERT_TRUE(info.has_value());
  engine_->SetSendSizeLimit(info->send_size_limit);
  engine_->SetFirmwarePath(path);
  ASSERT_TRUE(engine_->RequestConnect());
  ASSERT_TRUE(log_.WaitForCount(1, std::chrono::seconds(30)));
  // Status 25 comes as soon as CLOSE_PATHWAY is sent, before the device has logged it.
  ASSERT_TRUE(sim_->WaitForRequests(7, std::chrono::seconds(5)));

  GetParam().change.apply(path);
  const size_t requests = sim_->Requests().size();
  ASSERT_TRUE(engine_->RequestUpdate());
  ASSERT_TRUE(log_.WaitForCount(2, std::chrono::seconds(30)));
  ASSERT_TRUE(sim_->WaitForRequests(requests + 5, std::chrono::seconds(5)));
  // Long enough for a reply timer that was left running to show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));

  EXPECT_THAT(log_.Statuses(), ElementsAre(25, 6));
  const auto names = RequestNames();
  EXPECT_THAT(std::vector<std::string>(names.begin() + static_cast<long>(requests), names.end()),
              ElementsAre("REQ_OPEN_PATHWAY", "REQ_ACQUIRE_CONTROL", "REQ_UPDATE_CHANGEOVER",
                          "REQ_RELEASE_CONTROL", "REQ_CLOSE_PATHWAY"));
  EXPECT_TRUE(GetParam().change.untouched(path));
}

std::vector<ChangedFileCase> AllChangedFileCases() {
  std::vector<ChangedFileCase> cases;
  for (const FileChange& change : kChanges) {
    cases.push_back({change, false});
    cases.push_back({change, true});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Changes, FirmwareFileChanges, ::testing::ValuesIn(AllChangedFileCases()),
                         [](const auto& info) {
                           return std::string(info.param.change.name) +
                                  (info.param.pieces ? "Pieces" : "Whole");
                         });

}  // namespace
}  // namespace ostrel::e2e
