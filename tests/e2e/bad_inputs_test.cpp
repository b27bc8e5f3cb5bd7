// Odd settings files and firmware files that change under the program: defaults where they
// belong, status 6 for a file gone before it was read, the bytes as read once it was, and the
// firmware file never written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/settings_file.h"
#include "platform/update_settings.h"
#include "support/engine_harness.h"

namespace ostrel::support {
namespace {

using ::testing::ElementsAre;

struct OddSettings {
  const char* name;
  std::string contents;
  int type;            // what TYPE reads as
  bool ignored_model;  // what IgnoredModel reads as
  std::string ip_address;
};

// Whole files as an operator might leave them; every key not read from the file keeps its
// default, and an integer that is no number reads as 0, like atoi.
TEST(ReadUpdateSettingsOfOddFiles, KeepsDefaultsWhereNothingUsableIsWritten) {
  const std::string kDefaultIp{kDefaultIpAddress};
  const std::vector<OddSettings> cases{
      {"empty", "", 1, 0, kDefaultIp},
      {"binary bytes", std::string("\x00\xff\xfe[UPDATE\x00]\n\x80TYPE=7\n", 17), 1, 0, kDefaultIp},
      {"huge line before the section",
       std::string(kMaxSettingsFileBytes - 64, 'x') + "\n[UPDATE]\nTYPE=3\n", 3, 0, kDefaultIp},
      // Larger than any settings file: read as none, and never whole.
      {"larger than a settings file",
       "[UPDATE]\nTYPE=3\n" + std::string(kMaxSettingsFileBytes, 'x') + "\n", 1, 0, kDefaultIp},
      {"huge value", "[UPDATE]\nIPaddress=" + std::string(1 << 20, '9') + "\nTYPE=4\n", 4, 0,
       std::string(kMaxProfileText, '9')},
      {"keys without a section", "TYPE=5\nIgnoredModel=1\nIPaddress=127.0.0.1\n", 1, 0, kDefaultIp},
      {"duplicate keys", "[UPDATE]\nTYPE=2\nTYPE=9\nIgnoredModel=1\nIgnoredModel=0\n", 2, 1,
       kDefaultIp},
      {"non-numeric integers", "[UPDATE]\nTYPE=two\nIgnoredModel=yes\n", 0, 0, kDefaultIp},
      {"integers with trailing text", "[UPDATE]\nTYPE=2nd\nIgnoredModel= 1 ; on\n", 2, 1,
       kDefaultIp},
      // Any number but 0 ignores the model, a negative one too.
      {"a negative flag", "[UPDATE]\nIgnoredModel=-1\n", 1, 1, kDefaultIp},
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

class FirmwareFileChanges : public ::testing::TestWithParam<ChangedFileCase> {
 protected:
  void SetUp() override {
    harness_ = std::make_unique<EngineHarness>(SimOptions{}, Stretched(std::chrono::seconds(3)));
    StartAfterAConnect({});
  }

  // A fresh device with `options`, the file written, and a connect that identified the device.
  void StartAfterAConnect(SimOptions options) {
    harness_->RestartSimulator(std::move(options));
    ASSERT_TRUE(harness_->Started()) << harness_->StartError();
    path_ = harness_->Image("image.bin", GetParam().pieces ? 4 * kMiB : kMiB, &bytes_);
    const size_t idles = harness_->events().Idles();
    harness_->engine().Connect(harness_->Connect(Part()));
    ASSERT_TRUE(harness_->events().WaitIdle(idles + 1));
    ASSERT_EQ(harness_->events().Statuses().back(), 25u);
    // Status 25 comes as soon as CLOSE_PATHWAY is sent, before the device has logged it.
    ASSERT_TRUE(harness_->sim().WaitForRequests(7, std::chrono::seconds(5)));
  }

  FirmwarePart Part() const {
    return GetParam().pieces ? FirmwarePart::kProgram : FirmwarePart::kBoot;
  }

  std::unique_ptr<EngineHarness> harness_;
  std::string path_;
  std::vector<uint8_t> bytes_;
};

// Gone before the front end reads it: the job has no image, and the engine refuses it with
// status 6 before the device is touched.
TEST_P(FirmwareFileChanges, BeforeItIsReadReportsStatus6WithoutAConnection) {
  RecordingEvents& events = harness_->events();
  GetParam().change.apply(path_);
  const EngineJob job = harness_->Update(Part(), path_);
  EXPECT_FALSE(job.image);
  const size_t idles = events.Idles();
  harness_->engine().Update(job);
  ASSERT_TRUE(events.WaitIdle(idles + 1));
  EXPECT_THAT(events.Statuses(), ElementsAre(25, 6));
  EXPECT_EQ(harness_->sim().Connections(), 1u);
  EXPECT_EQ(harness_->sim().Requests().size(), 7u);
  EXPECT_TRUE(GetParam().change.untouched(path_));
}

// Changed once it was read, with the device already in its update mode: the bytes that were
// read and checked are what the device gets, whole.
TEST_P(FirmwareFileChanges, AfterItWasReadChangesNothingThatIsSent) {
  SimOptions slow_changeover;
  slow_changeover.faults.push_back({FaultKind::kDelay, 5, 1, 500 * kTimeScale});
  StartAfterAConnect(slow_changeover);
  RecordingEvents& events = harness_->events();
  const EngineJob job = harness_->Update(Part(), path_);
  ASSERT_TRUE(job.image && job.plan);
  const uint64_t sent = events.FramesSent();
  const size_t idles = events.Idles();
  harness_->engine().Update(job);
  // The changeover has gone out; its answer is being held back.
  ASSERT_TRUE(events.WaitForFramesSent(sent + 3));
  GetParam().change.apply(path_);
  ASSERT_TRUE(events.WaitIdle(idles + 1));
  EXPECT_EQ(events.Statuses().back(), 26u);
  std::vector<uint8_t> stored;
  for (const auto& request : harness_->sim().Requests()) {
    if (request.name != "REQ_WRITE_FIRMWARE") continue;
    const auto piece = ReadFile(harness_->sim().OutputDir() + "/" + request.stored_file);
    stored.insert(stored.end(), piece.begin(), piece.end());
  }
  const uint32_t length = job.plan->image_length;
  ASSERT_EQ(stored.size(), length);
  EXPECT_TRUE(std::equal(stored.begin(), stored.end(), bytes_.begin()));
  EXPECT_TRUE(GetParam().change.untouched(path_));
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
}  // namespace ostrel::support
