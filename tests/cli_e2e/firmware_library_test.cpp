// A mixed site updated from one folder of firmware files: each device is given its own
// model's newest file, and the record says which file each device got.
#include <filesystem>

#include "cli_e2e/cli_site.h"
#include "image/sha256.h"

namespace ostrel {
namespace {

using support::CliProcess;
using support::json;

// Builds a folder of firmware images with the simulator's image maker, starts five simulated
// devices of three models and runs the command line's folder update on them as a separate process.
// The fixture keeps the image bytes and the device labels in start order, so a test can refer to a
// device by its index and compare what it stored with the file it should have had. SiteArgs goes
// before the subcommand and LibraryArgs holds the subcommand itself, which is the split that Run
// expects. The last test feeds one run's output back as the record for the next ones, so its runs
// depend on their order.
SimOptions Model(const std::string& name, const std::string& version) {
  SimOptions device;
  device.device_name = name;
  // Replaces the version if the defaults already hold one, where a plain insert would leave the
  // default in place.
  device.versions.insert_or_assign("PVER", version);
  return device;
}

class FirmwareLibrarySite : public support::CliSite {
 protected:
  void SetUp() override {
    CliSite::SetUp();
    library_ = dir_.File("library");
    // The simulator's image maker makes a library as an operator would.
    CliProcess maker(OSTREL_DEVSIM_PATH,
                     {"--make-image", library_, "--models", "Vexo32-K:V1.300,M-Family:V1.100"},
                     dir_.path());
    // The folder has to exist before the older image and the notes are written into it, so the
    // first maker is waited for here.
    ASSERT_EQ(maker.Wait(), 0) << maker.Err();
    // Its name tells neither model nor version, and it is written after the V1.300 file, so
    // neither the name nor the file's age would lead to the right choice.
    CliProcess older(OSTREL_DEVSIM_PATH,
                     {"--make-image", library_ + "/vexo-old.bin", "--product", "Vexo32-K",
                      "--version", "V1.200", "--size", "2MiB"},
                     dir_.path());
    ASSERT_EQ(older.Wait(), 0) << older.Err();
    WriteText("library/notes.txt", "what is in this folder\n");
    vexo_ = support::ReadFile(library_ + "/Vexo32-K_V1.300.bin");
    m_family_ = support::ReadFile(library_ + "/M-Family_V1.100.bin");
    // An empty image would make the later comparison of stored bytes prove nothing.
    ASSERT_FALSE(vexo_.empty());
    ASSERT_FALSE(m_family_.empty());
    // Two of each model that has a file, one of them already current; one model without.
    StartDevices({Model("Vexo32-K", "V1.234"), Model("M-Family", "V1.000"),
                  Model("Q-Family", "V2.000"), Model("M-Family", "V1.100"),
                  Model("Vexo32-K", "V1.300")});
    // The ports are picked when the devices start, so the labels can be read only from here on.
    for (size_t i = 0; i < 5; ++i) devices_.push_back(Label(i));
  }

  std::vector<std::string> LibraryArgs(std::vector<std::string> extra = {}) const {
    std::vector<std::string> args{"update", "--part", "program", "--firmware-dir", library_};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  // The model check is waived for the whole site, yet the choice of file must still follow each
  // device's model.
  std::vector<std::string> SiteArgs() const {
    std::vector<std::string> args{"--json", "--ignore-model"};
    const auto listed = DeviceArgs();
    args.insert(args.end(), listed.begin(), listed.end());
    return args;
  }

  // Counts reading requests too, so zero means the device was never asked anything; Touched sees
  // only the changeover and image writes.
  size_t RequestCount(size_t device) { return Device(device).Requests().size(); }

  std::string library_;
  std::vector<uint8_t> vexo_;
  std::vector<uint8_t> m_family_;
  std::vector<std::string> devices_;
};

TEST_F(FirmwareLibrarySite, EachDeviceStoresItsOwnModelsNewestFile) {
  auto run = Run(SiteArgs(), LibraryArgs({"--skip-current"}));
  ASSERT_EQ(run->Wait(), 1) << run->Err();  // the model without a file failed
  const auto events = support::ParseEvents(run->Out());
  ASSERT_TRUE(events);
  auto ends = support::EndsByDevice(*events);

  // SentPart cuts the file to the length an update sends, since the stored pieces need not add up
  // to the whole file.
  EXPECT_EQ(Received(0), SentPart(vexo_));
  EXPECT_EQ(Received(1), SentPart(m_family_));
  for (const size_t untouched : {2u, 3u, 4u}) EXPECT_FALSE(Touched(untouched)) << untouched;

  // One row per device. A null bytes pointer marks the device that gets no file, and the status of
  // a skipped row is not compared.
  const struct {
    size_t device;
    std::string event;
    int status;
    std::string file;
    const std::vector<uint8_t>* bytes;
  } expected[] = {
      {0, "result", 26, "Vexo32-K_V1.300.bin", &vexo_},
      {1, "result", 26, "M-Family_V1.100.bin", &m_family_},
      {2, "result", 116, "", nullptr},
      {3, "skipped", 0, "M-Family_V1.100.bin", &m_family_},
      {4, "skipped", 0, "Vexo32-K_V1.300.bin", &vexo_},
  };
  for (const auto& want : expected) {
    SCOPED_TRACE(want.device);
    const json& end = ends[devices_[want.device]];
    EXPECT_EQ(end["event"], want.event);
    if (want.event == "result") {
      EXPECT_EQ(end["status"], want.status);
    }
    if (want.bytes == nullptr) {
      // Without a file the key has to be absent, not empty.
      EXPECT_FALSE(end.contains("file")) << end;
      continue;
    }
    EXPECT_EQ(end["file"], want.file);
    // The hash is that of the whole file in the library, not of the part that was sent.
    EXPECT_EQ(end["sha256"], Sha256Hex(*want.bytes));
    // The version is cut from the name: in Vexo32-K_V1.300.bin the underscore is at 8, so six
    // characters from 9 give V1.300.
    EXPECT_EQ(end["file_version"], want.file.substr(want.file.find('_') + 1, 6));
  }
  EXPECT_NE(ends[devices_[2]]["text"].get<std::string>().find("no file for this model"),
            std::string::npos);

  // The run names the library and every file it held; the older Vexo32-K file went to none.
  const json& summary = events->back();
  EXPECT_EQ(summary["file"], library_);
  EXPECT_TRUE(summary["sha256"].is_null());
  // Comparing the whole map also fails on a file too many, so notes.txt must not be listed. Newest
  // is judged within a model, which is why two files have it.
  std::map<std::string, bool> newest;
  for (const json& held : summary["library"]) newest[held["file"]] = held["newest"];
  EXPECT_EQ(newest, (std::map<std::string, bool>{{"M-Family_V1.100.bin", true},
                                                 {"Vexo32-K_V1.300.bin", true},
                                                 {"vexo-old.bin", false}}));
  EXPECT_NE(run->Err().find("notes.txt"), std::string::npos) << run->Err();
}

TEST_F(FirmwareLibrarySite, DryRunSaysWhichFileEachDeviceWouldGet) {
  auto run = Run({"--ignore-model", "--device", Label(0), "--device", Label(2)},
                 LibraryArgs({"--dry-run"}));
  // With two devices the run ends with 1 for the one that failed; 116 appears only in that
  // device's own line.
  ASSERT_EQ(run->Wait(), 1) << run->Err();
  const std::string out = run->Out();
  EXPECT_NE(out.find("Vexo32-K_V1.300.bin  Vexo32-K  V1.300"), std::string::npos) << out;
  EXPECT_NE(out.find("left out: notes.txt"), std::string::npos) << out;
  EXPECT_NE(out.find(Label(0) + " completed with 25: dry run: would send"), std::string::npos)
      << out;
  EXPECT_NE(out.find("file Vexo32-K_V1.300.bin (version V1.300"), std::string::npos) << out;
  EXPECT_NE(out.find(Label(2) + " FAILED with 116"), std::string::npos) << out;
  EXPECT_FALSE(Touched(0));
}

TEST_F(FirmwareLibrarySite, TwoFilesOfOneModelAndVersionStopTheRunBeforeAnyDevice) {
  CliProcess other(OSTREL_DEVSIM_PATH,
                   {"--make-image", library_ + "/m-family-copy.bin", "--product", "M-Family",
                    "--version", "V1.100", "--size", "2MiB"},
                   dir_.path());
  ASSERT_EQ(other.Wait(), 0);
  auto run = Run(SiteArgs(), LibraryArgs());
  ASSERT_EQ(run->Wait(), 100);
  EXPECT_NE(run->Err().find("M-Family_V1.100.bin and m-family-copy.bin"), std::string::npos)
      << run->Err();
  // The clash is found from the files alone, so not even an identification may have gone out.
  for (size_t i = 0; i < devices_.size(); ++i) EXPECT_EQ(RequestCount(i), 0u) << i;
}

TEST_F(FirmwareLibrarySite, RerunReusesTheLibraryAndRefusesAChangedFile) {
  auto first = Run(SiteArgs(), LibraryArgs({"--skip-current"}));
  ASSERT_EQ(first->Wait(), 1);
  const std::string record = WriteText("run.jsonl", first->Out());

  // Only the device without a file is taken up again, from the record's own library.
  const size_t q_family_before = RequestCount(2);
  // Neither a device nor a folder is named here: both have to come from the record.
  auto again =
      Run({"--json", "--ignore-model", "--rerun", record}, {"update", "--part", "program"});
  ASSERT_EQ(again->Wait(), 116) << again->Err();
  EXPECT_GT(RequestCount(2), q_family_before);
  EXPECT_FALSE(Touched(2));

  // A file changed since: refused, naming it, and nothing is sent.
  auto changed = vexo_;
  // Flipping one byte keeps the name and size, so only a comparison of contents can notice it. The
  // file is not even for the device being run again: the whole library is held to the record.
  changed[100] ^= 0xFF;
  support::WriteFile(library_ + "/Vexo32-K_V1.300.bin", changed);
  const size_t q_family_now = RequestCount(2);
  auto refused = Run({"--ignore-model", "--rerun", record}, {"update", "--part", "program"});
  ASSERT_EQ(refused->Wait(), 100);
  EXPECT_NE(refused->Err().find("Vexo32-K_V1.300.bin has changed since the record's run"),
            std::string::npos)
      << refused->Err();
  EXPECT_EQ(RequestCount(2), q_family_now);

  // The flag lifts only the refusal; the device's model still has no file, so the run ends with
  // 116 as before.
  auto allowed = Run({"--ignore-model", "--rerun", record},
                     {"update", "--part", "program", "--rerun-other-file"});
  EXPECT_EQ(allowed->Wait(), 116) << allowed->Err();
}

}  // namespace
}  // namespace ostrel
