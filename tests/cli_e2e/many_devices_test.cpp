// Hundreds of devices in flight at once through one ostrel-update-cli process, as a large
// site is run: every device identified, checked and updated or skipped, each exactly once.
#include <fstream>

#include "cli/exit_codes.h"
#include "cli_e2e/cli_site.h"

namespace ostrel {
namespace {

using support::json;

// Under the sanitizers every frame costs many times more; fewer devices take the same path.
constexpr size_t kDevices = support::kSanitized ? 60 : 300;
// One device in ten runs another version and is updated; the others already run the file's
// and are skipped once identified, which keeps the bytes sent small.
constexpr size_t kEveryUpdated = 10;

class ManyDevices : public support::CliSite {};

TEST_F(ManyDevices, AllInFlightAtOnceEachIdentifiedOnceAndUpdatedOrSkippedOnce) {
  std::vector<SimOptions> devices(kDevices);
  for (size_t i = 0; i < kDevices; ++i) {
    devices[i].listen_address = "127.0.160.1";
    if (i % kEveryUpdated != 0) devices[i].versions["PVER"] = "V3.002";
  }
  StartDevices(std::move(devices));
  {
    std::ofstream list(dir_.File("site.txt"));
    for (size_t i = 0; i < kDevices; ++i) list << Label(i) << "\n";
  }
  auto process =
      Run({"--json", "--devices", dir_.File("site.txt"), "--parallel", std::to_string(kDevices)},
          UpdateArgs({"--skip-current"}));
  const auto status = process->Wait();
  ASSERT_TRUE(status) << process->Err();
  EXPECT_EQ(*status, cli::kExitOk) << process->Err();
  const auto events = support::ParseEvents(process->Out());
  ASSERT_TRUE(events);

  std::map<std::string, size_t> identified;
  for (const auto& event : *events) {
    if (event["event"] == "identified") ++identified[event["device"]];
    // On loopback no device waits long enough for its reply timer.
    EXPECT_NE(event["event"], "retry") << event;
    if (event["event"] == "result") {
      EXPECT_TRUE(event["reason"].is_null()) << event;
    }
  }
  EXPECT_EQ(events->front()["devices"].size(), kDevices);
  const auto ends = support::EndsByDevice(*events);
  ASSERT_EQ(ends.size(), kDevices);
  const auto sent = SentPart(image_);
  for (size_t i = 0; i < kDevices; ++i) {
    SCOPED_TRACE(Label(i));
    EXPECT_EQ(identified[Label(i)], 1u);
    const json& end = ends.at(Label(i));
    if (i % kEveryUpdated == 0) {
      EXPECT_EQ(end["event"], "result");
      EXPECT_EQ(end["status"], 26);
      EXPECT_TRUE(Received(i) == sent);
    } else {
      EXPECT_EQ(end["event"], "skipped");
      EXPECT_FALSE(Touched(i));
    }
  }
  const json& summary = events->back();
  EXPECT_EQ(summary["ok"], kDevices / kEveryUpdated);
  EXPECT_EQ(summary["skipped"], kDevices - kDevices / kEveryUpdated);
  EXPECT_EQ(summary["failed"], 0);
}

}  // namespace
}  // namespace ostrel
