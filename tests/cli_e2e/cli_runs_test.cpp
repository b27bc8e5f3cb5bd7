// ostrel-update-cli run as a process against simulated devices on loopback addresses: its
// exit status, its JSON lines, the trace and what the devices received are the interface.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "cli_e2e/cli_process.h"
#include "cli_e2e/cli_site.h"
#include "image/sha256.h"
#include "sim/device_simulator.h"
#include "sim/sim_options.h"

namespace ostrel {
namespace {

using nlohmann::json;
using support::CliProcess;
using support::TempDir;

// A simulated device: its loopback address and ostrel-devsim's options for it.
struct SimSpec {
  // Without a port, since StartSims adds the one shared by the site.
  std::string address;
  std::vector<std::string> options;
};

// How one device must end. For a "skipped" device only the kind and wrote_image count; ok and
// status are compared for results alone.
struct Expected {
  // An index into the case's sims, which also gives the device's label and the number in its {D}
  // placeholder.
  int sim;           // which simulator
  std::string kind;  // "result" or "skipped"
  bool ok = true;
  int status = 0;
  std::optional<bool> wrote_image;  // whether the image reached it; unset: not checked
};

struct RunCase {
  const char* name;
  std::vector<SimSpec> sims;
  // {D0}, {D1}... a device's ADDR:PORT; {PORT}, {FILE}, {LIST}, {TRACE} as they say.
  std::vector<std::string> args;
  // When empty, no list file is written for the case.
  std::string list;  // the --devices file, with the same placeholders
  // The process's own exit status: a device's status when a single device was updated and failed,
  // otherwise 0 or 1 for the run as a whole.
  int exit_status;
  std::vector<Expected> devices;
};

using support::ParseEvents;
using support::ProgramImage;

// Starts simulators in this process and the program as a child that reaches them over loopback. A
// test sets specs_address_, calls StartSims, which settles the port, and only then uses Label,
// Fill or Run, since their texts contain that port. Starting another set in the same test needs
// sims_ emptied and port_ set back to 0 first.
class CliRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty settings file, given to each run, so that no settings of the machine the test runs
    // on come into play.
    support::WriteFile(dir_.File("none.ini"), {});
    image_ = ProgramImage();
    image_path_ = dir_.File("program.bin");
    support::WriteFile(image_path_, image_);
  }

  // The first simulator picks a free port; the others listen on the same one at their own
  // addresses, as a scan expects of a site.
  void StartSims(const std::vector<SimSpec>& specs) {
    // port_ is 0 for the first simulator, which asks the system for a free port, and the bound
    // port for those after it. The ASSERTs below return from the function, so it has to stay void.
    for (size_t i = 0; i < specs.size(); ++i) {
      std::vector<std::string> args{"--listen", specs[i].address + ":" + std::to_string(port_)};
      args.insert(args.end(), specs[i].options.begin(), specs[i].options.end());
      // The views point into args, which has to live until the parsing is done.
      const std::vector<std::string_view> views(args.begin(), args.end());
      auto parsed = ParseCommandLine(views);
      ASSERT_TRUE(parsed.options) << parsed.error;
      // Each simulator has a folder of its own, so that the images written to several devices can
      // be compared one by one.
      parsed.options->out_dir = dir_.File("sim" + std::to_string(i));
      sims_.push_back(std::make_unique<DeviceSimulator>(*parsed.options));
      ASSERT_TRUE(sims_.back()->Start()) << sims_.back()->StartError();
      // Read back after Start, since the real port is not known before.
      port_ = sims_.back()->Port();
    }
  }

  // Takes the address from specs_address_, which StartSims does not fill; the test has to set it,
  // in the order of the simulators.
  std::string Label(size_t sim) const { return specs_address_[sim] + ":" + std::to_string(port_); }

  std::string Fill(std::string text) const {
    const std::map<std::string, std::string> values{{"{PORT}", std::to_string(port_)},
                                                    {"{FILE}", image_path_},
                                                    {"{LIST}", dir_.File("devices.txt")},
                                                    {"{TRACE}", dir_.File("trace.txt")}};
    for (size_t i = 0; i < sims_.size(); ++i) {
      values_replace(text, "{D" + std::to_string(i) + "}", Label(i));
    }
    for (const auto& [key, value] : values) values_replace(text, key, value);
    return text;
  }
  static void values_replace(std::string& text, const std::string& key, const std::string& value) {
    // Searches from the beginning after each replacement, so a value must not contain its own key
    // or this would never end.
    for (size_t at; (at = text.find(key)) != std::string::npos;)
      text.replace(at, key.size(), value);
  }

  std::unique_ptr<CliProcess> Run(const std::vector<std::string>& args) {
    std::vector<std::string> filled;
    for (const auto& a : args) filled.push_back(Fill(a));
    // Settings that hold nothing: every device is named on the command line.
    filled.insert(filled.begin(), {"--settings", dir_.File("none.ini")});
    // Standard output and error go to the same two files in dir_ on each run, so a test has to
    // read one run's output before it starts the next.
    auto process = std::make_unique<CliProcess>(OSTREL_CLI_PATH, filled, dir_.path());
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(process->Started());
    return process;
  }

  // Goes by what the device received, not by what the program reported. A changeover request
  // counts as well as a piece of the image, so false means that neither reached the device.
  bool WroteImage(size_t sim) const {
    for (const auto& request : sims_[sim]->Requests()) {
      if (request.name == "REQ_WRITE_FIRMWARE" || request.name == "REQ_UPDATE_CHANGEOVER") {
        return true;
      }
    }
    return false;
  }

  // Members are destroyed in reverse order, so the simulators go before the folder that holds
  // their output.
  TempDir dir_;
  std::vector<uint8_t> image_;
  std::string image_path_;
  uint16_t port_ = 0;
  std::vector<std::string> specs_address_;
  std::vector<std::unique_ptr<DeviceSimulator>> sims_;
};

// Runs each row against fresh simulators and checks it from three sides: the exit status, the JSON
// events and what the simulators saw. The summary's counts are worked out from the row's expected
// devices.
TEST_F(CliRuns, FleetsAndSingleDevicesEndAsTheirDevicesDo) {
  const std::vector<std::string> update{"update", "--part", "program", "--file", "{FILE}"};
  // Builds the command line in the order the program is given it: general options, then the update
  // command with its part and file, then options of that command such as --dry-run.
  auto with = [&](std::vector<std::string> head, std::vector<std::string> tail = {}) {
    head.insert(head.end(), update.begin(), update.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const RunCase cases[] = {
      {"a fleet with one failing device",
       {{"127.0.0.41", {}},
        {"127.0.0.42", {"--result", "REQ_WRITE_FIRMWARE=0x80000001"}},
        {"127.0.0.43", {}}},
       with({"--json", "--trace", "{TRACE}", "--device", "{D0}", "--device", "{D1}", "--device",
             "{D2}"}),
       "",
       1,
       {{0, "result", true, 26, true},
        {1, "result", false, 16, {}},
        {2, "result", true, 26, true}}},
      {"skip-current, with a hardware address from the list",
       {{"127.0.0.51", {"--version", "PVER=V3.002"}},
        {"127.0.0.52", {"--mac", "02-00-00-00-00-52"}}},
       with({"--json", "--devices", "{LIST}"}, {"--skip-current"}),
       "# site\n{D0}\n{D1} 02-00-00-00-00-52\n",
       0,
       {{0, "skipped", true, 0, false}, {1, "result", true, 26, true}}},
      {"dry run",
       {{"127.0.0.61", {}}, {"127.0.0.62", {}}},
       with({"--json", "--device", "{D0}", "--device", "{D1}"}, {"--dry-run"}),
       "",
       0,
       {{0, "result", true, 25, false}, {1, "result", true, 25, false}}},
      {"one device exits with the status that ended it",
       {{"127.0.0.63", {"--result", "REQ_UPDATE_CHANGEOVER=0x80000001"}}},
       with({"--json", "--address", "127.0.0.63", "--port", "{PORT}"}),
       "",
       15,
       {{0, "result", false, 15, {}}}},
      {"one device of another model",
       {{"127.0.0.64", {"--name", "Other"}}},
       with({"--json", "--device", "{D0}"}),
       "",
       112,
       {{0, "result", false, 112, false}}},
      {"scan of a small range",
       {{"127.0.0.9", {}}, {"127.0.0.12", {"--name", "Other"}}, {"127.0.0.14", {}}},
       {"--json", "scan", "127.0.0.8/29", "--port", "{PORT}", "--timeout-ms", "500"},
       "",
       0,
       {{0, "result", true, 25, false},
        {1, "result", true, 25, false},
        {2, "result", true, 25, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Ends the previous row's simulators before the port is chosen anew.
    sims_.clear();
    specs_address_.clear();
    port_ = 0;
    for (const auto& spec : c.sims) specs_address_.push_back(spec.address);
    StartSims(c.sims);
    if (!c.list.empty()) {
      // Can be filled only now, because the list's labels need the port that StartSims has
      // settled.
      const std::string list = Fill(c.list);
      support::WriteFile(dir_.File("devices.txt"), {list.begin(), list.end()});
    }
    const auto process = Run(c.args);
    const auto status = process->Wait();
    // No value means that the program hung or was ended by a signal; its error output is then the
    // only clue.
    ASSERT_TRUE(status) << process->Err();
    EXPECT_EQ(*status, c.exit_status) << process->Err();
    const auto events = ParseEvents(process->Out());
    ASSERT_TRUE(events);

    std::map<std::string, json> ends;
    std::set<std::string> identified;
    for (const auto& event : *events) {
      if (event["event"] == "result" || event["event"] == "skipped") {
        // emplace does not replace an entry, so a second result or skip for the same device fails
        // here instead of hiding the first.
        EXPECT_TRUE(ends.emplace(event["device"], event).second) << "two ends: " << event;
      }
      if (event["event"] == "identified") identified.insert(event["device"].get<std::string>());
    }
    // Together with the look-up of each expected label below, this proves that no other device got
    // an end, such as an address in the scanned range where nothing listens.
    EXPECT_EQ(ends.size(), c.devices.size());
    int ok = 0, failed = 0, skipped = 0;
    for (const auto& expected : c.devices) {
      const std::string label = Label(static_cast<size_t>(expected.sim));
      SCOPED_TRACE(label);
      ASSERT_TRUE(ends.count(label));
      const json& end = ends[label];
      EXPECT_EQ(end["event"], expected.kind);
      // Holds for the skipped and the failed devices too: each of them was identified before it
      // ended.
      EXPECT_TRUE(identified.count(label));
      if (expected.kind == "result") {
        EXPECT_EQ(end["ok"], expected.ok);
        EXPECT_EQ(end["status"], expected.status);
        (expected.ok ? ok : failed)++;
      } else {
        ++skipped;
      }
      if (expected.wrote_image) {
        EXPECT_EQ(WroteImage(static_cast<size_t>(expected.sim)), *expected.wrote_image);
      }
      // Neither an unset nor a false expectation has an image to compare. Otherwise the file the
      // simulator stored must equal the image byte for byte.
      if (expected.wrote_image.value_or(false)) {
        EXPECT_EQ(support::ReadFile(sims_[static_cast<size_t>(expected.sim)]->OutputDir() +
                                    "/FIRM_PROG.bin"),
                  image_);
      }
      // The simulator must have no complaint about the requests it got, even where the update was
      // made to fail.
      EXPECT_TRUE(sims_[static_cast<size_t>(expected.sim)]->Violations().empty());
    }
    // The summary has to be the last event of the output.
    const json& summary = events->back();
    EXPECT_EQ(summary["ok"], ok);
    EXPECT_EQ(summary["failed"], failed);
    EXPECT_EQ(summary["skipped"], skipped);
    // An update names the file it wrote, as the fleet window's reports do; other runs none.
    if (std::find(c.args.begin(), c.args.end(), "update") != c.args.end()) {
      EXPECT_EQ(summary["part"], "program");
      EXPECT_EQ(summary["file"], image_path_);
      EXPECT_EQ(summary["size"], image_.size());
      // The version is expected with its trailing space, although --skip-current takes a device
      // set to V3.002 as already having it.
      EXPECT_EQ(summary["version"], "V3.002 ");
      EXPECT_EQ(summary["sha256"], Sha256Hex(image_));
    } else {
      for (const char* field : {"part", "file", "size", "version", "sha256"}) {
        EXPECT_TRUE(summary[field].is_null()) << field;
      }
    }
  }
}

TEST_F(CliRuns, TheTraceHoldsEveryFrameEachDeviceReceived) {
  specs_address_ = {"127.0.0.44", "127.0.0.45"};
  StartSims({{"127.0.0.44", {}}, {"127.0.0.45", {}}});
  // Two devices in one run share one trace file, so each line has to say which device it belongs
  // to.
  auto process = Run({"--trace", "{TRACE}", "--device", "{D0}", "--device", "{D1}", "update",
                      "--part", "program", "--file", "{FILE}"});
  // Wait gives an optional, and an empty one never equals 0, so a hang fails here too.
  ASSERT_EQ(process->Wait(), 0) << process->Err();
  std::ifstream trace(dir_.File("trace.txt"));
  // The groups are the time, the device's label, the direction, the length in bytes and the bytes
  // in hex. The whole line must match, so a line mixed up from two devices' frames fails.
  const std::regex line_form(
      R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z) (\S+) (sent|recv) (\d+) ((?:[0-9a-f]{2})+))");
  std::map<std::string, uint64_t> sent, received;
  for (std::string line; std::getline(trace, line);) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, line_form)) << line;
    // Two hex digits make one byte, so a frame of 10 bytes has to show 20 digits.
    EXPECT_EQ(m[5].length(), 2 * std::stoll(m[4])) << line;
    EXPECT_TRUE(m[5].str().starts_with("c0") && m[5].str().ends_with("c0")) << line;
    (m[3] == "sent" ? sent : received)[m[2]]++;
  }
  for (size_t i = 0; i < 2; ++i) {
    // Compares two independent counts, the program's sent lines and the frames the simulator took
    // in, so a frame missing from the trace shows up.
    EXPECT_EQ(sent[Label(i)], sims_[i]->FramesReceived()) << Label(i);
    EXPECT_GT(received[Label(i)], 1000u) << Label(i);  // one acknowledgement per image frame
  }
}

TEST_F(CliRuns, DevicesListedTwiceAreAUsageErrorBeforeAnythingIsSent) {
  specs_address_ = {"127.0.0.71"};
  StartSims({{"127.0.0.71", {}}});
  // The same device given twice with --device, and once with --device and once in the list file;
  // the check has to cover both sources together.
  const std::vector<std::vector<std::string>> cases{
      {"--device", "{D0}", "--device", "127.0.0.71:{PORT}", "identify"},
      {"--device", "{D0}", "--devices", "{LIST}", "identify"},
  };
  const std::string list = Fill("# again\n{D0}\n");
  support::WriteFile(dir_.File("devices.txt"), {list.begin(), list.end()});
  for (const auto& args : cases) {
    auto process = Run(args);
    // 100 is the exit status for a usage error here, unlike the 1 of a run in which a device
    // failed.
    EXPECT_EQ(process->Wait(), 100);
    EXPECT_NE(process->Err().find(Label(0) + " is listed twice"), std::string::npos)
        << process->Err();
    EXPECT_EQ(process->Out(), "");
  }
  // Looked at after both runs, so neither of them may even have opened a connection.
  EXPECT_EQ(sims_[0]->Connections(), 0u);
}

// Ctrl+C, SIGTERM (a service manager, a time limit) and SIGHUP (a lost terminal) alike: the
// first starts no further device and lets the one in flight finish, within the grace unless
// an operator pressed Ctrl+C; a second signal, or the grace running out, ends it at once,
// left in update mode.
TEST_F(CliRuns, AFirstStopLetsTheDeviceInFlightFinishWithinItsGraceASecondEndsItAtOnce) {
  struct Case {
    const char* name;
    std::vector<int> signals;
    std::vector<std::string> options;
    bool finishes;       // the device in flight takes 1.5 s; otherwise longer than the guard
    std::string notice;  // on standard error
  };
  // In the second row the grace of 1 s is shorter than the 1.5 s the device takes, and yet it
  // finishes, because Ctrl+C sets no limit. The same grace after SIGHUP runs out and ends the
  // device.
  const Case cases[] = {
      {"Ctrl+C once", {SIGINT}, {}, true, "interrupted; starting no further device"},
      {"Ctrl+C once, no grace needed",
       {SIGINT},
       {"--stop-grace", "1"},
       true,
       "waiting for the 1 in flight"},
      {"SIGTERM once", {SIGTERM}, {}, true, "asked to end; starting no further device"},
      {"SIGHUP once", {SIGHUP}, {}, true, "the terminal was lost; starting no further device"},
      {"Ctrl+C twice", {SIGINT, SIGINT}, {}, false, "stopping every device now"},
      {"SIGTERM, then SIGHUP", {SIGTERM, SIGHUP}, {}, false, "stopping every device now"},
      {"SIGHUP, grace run out", {SIGHUP}, {"--stop-grace", "1"}, false, "within 1 s"},
      {"SIGTERM, no grace", {SIGTERM}, {"--stop-grace", "0"}, false, "stopping every device now"},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sims_.clear();
    port_ = 0;
    // Each round has its own addresses, 127.0.80.x for the first up to 127.0.87.x for the eighth.
    const std::string base = "127.0." + std::to_string(80 + round++) + ".";
    // The first device takes its time over the image's last piece, so that the stop finds
    // it busy; when it must not finish, longer than the reply time-out and the hang guard
    // below, so that ending cannot be the device's doing.
    const std::string hold = c.finishes ? "1500" : "40000";
    specs_address_ = {base + "1", base + "2", base + "3"};
    StartSims({{specs_address_[0], {"--delay", "REQ_WRITE_FIRMWARE=" + hold}},
               {specs_address_[1], {}},
               {specs_address_[2], {}}});
    // With one device at a time, the second and third are still waiting while the first is held
    // up, so the stop must leave them untouched.
    std::vector<std::string> args{"--json",   "--parallel", "1",        "--device", "{D0}",
                                  "--device", "{D1}",       "--device", "{D2}"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // The reply time-out of 30 s is longer than the 20 s the test waits for the end. A device that
    // is held for 40 s can therefore end in time only through the signals.
    args.insert(args.end(),
                {"--timeout-ms", "30000", "update", "--part", "program", "--file", "{FILE}"});
    auto process = Run(args);
    // The signal is sent only once the first device is well into its image. This looks for raw
    // text, so it depends on the order of the event's fields and on there being no spaces between
    // them.
    ASSERT_TRUE(process->AwaitOutput("\"event\":\"progress\",\"device\":\"" + Label(0) +
                                     "\",\"percent\":70"));
    for (size_t i = 0; i < c.signals.size(); ++i) {
      // Two signals sent at once may arrive as one.
      if (i > 0) {
        // The notice shows that the first signal has been handled, so the next one counts as a
        // second.
        ASSERT_TRUE(process->AwaitError("starting no further device")) << process->Err();
      }
      process->Signal(c.signals[i]);
    }
    const auto status = process->Wait(std::chrono::seconds(20));
    ASSERT_TRUE(status) << "did not end: " << process->Err();
    // An interrupted run exits with 130 even if the device in flight finished well.
    EXPECT_EQ(*status, 130);
    EXPECT_NE(process->Err().find(c.notice), std::string::npos) << process->Err();
    EXPECT_NE(process->Err().find("the run was interrupted"), std::string::npos);
    const auto events = ParseEvents(process->Out());
    ASSERT_TRUE(events);
    std::map<std::string, json> ends;
    for (const auto& event : *events) {
      if (event["event"] == "result" || event["event"] == "skipped") ends[event["device"]] = event;
    }
    const json& first = ends[Label(0)];
    EXPECT_EQ(first["event"], "result");
    EXPECT_EQ(first["ok"], c.finishes);
    // The device's own status tells the two endings apart, which the exit status does not: 26 when
    // it finished, 130 when it was cut off.
    EXPECT_EQ(first["status"], c.finishes ? 26 : 130);
    // Stopped with its last piece unanswered: the record says so, and --rerun takes it first.
    EXPECT_EQ(first["left_in_update_mode"], !c.finishes);
    if (!c.finishes) {
      EXPECT_LT(first["pieces_written"], first["pieces_total"]);
    }
    for (size_t i = 1; i < 3; ++i) {
      EXPECT_EQ(ends[Label(i)]["event"], "skipped");
      // Skipped must mean never contacted; a device that was connected to and then dropped would
      // fail here.
      EXPECT_EQ(sims_[i]->Connections(), 0u);
    }
    EXPECT_EQ(events->back()["skipped"], 2);
  }
}

// A device that refuses the pathway was most likely sent another hardware address than its
// own; the status text never says so, so the result names where the address came from.
TEST_F(CliRuns, ARefusedPathwayPointsAtTheHardwareAddressItWasSent) {
  // The first device has no hardware address in the list, so its hint must point to the settings
  // file. The second is listed with one ending in 99 while its own ends in 72, so its hint must
  // point to the list.
  specs_address_ = {"127.0.0.71", "127.0.0.72"};
  StartSims({{"127.0.0.71", {"--mac", "02-00-00-00-00-71"}},
             {"127.0.0.72", {"--mac", "02-00-00-00-00-72"}}});
  const std::string list = Fill("{D0}\n{D1} 02-00-00-00-00-99\n");
  support::WriteFile(dir_.File("devices.txt"), {list.begin(), list.end()});
  const auto process = Run({"--devices", "{LIST}", "identify"});
  ASSERT_EQ(process->Wait(), 1) << process->Err();
  // A named copy, because the match results below point into this string and it must outlive them.
  const std::string out = process->Out();
  const std::string status = "[ERROR:005]  Communication pathway couldn't be secured.";
  // The runs name their settings file with --settings; the hint names that one.
  for (const auto& [device, hint] :
       {std::pair{Label(0), "check MACaddress in " + dir_.File("none.ini") +
                                " against the device's own hardware address"},
        std::pair{Label(1), std::string("check the MAC the device list gives it against the "
                                        "device's own hardware address")}}) {
    SCOPED_TRACE(device);
    std::smatch line;
    ASSERT_TRUE(std::regex_search(out, line, std::regex(device + " FAILED with 11: [^\n]*")))
        << out;
    // The hint follows the status text in brackets and must not replace any of it.
    EXPECT_NE(line.str().find(status + " ("), std::string::npos) << "the text stays whole";
    EXPECT_NE(line.str().find(hint), std::string::npos) << line.str();
  }
  // In JSON the same hint has a field of its own, so "text" has to equal the status text exactly.
  const auto json_run = Run({"--json", "--devices", "{LIST}", "identify"});
  ASSERT_EQ(json_run->Wait(), 1) << json_run->Err();
  const auto events = ParseEvents(json_run->Out());
  ASSERT_TRUE(events);
  int results = 0;
  for (const auto& event : *events) {
    if (event["event"] != "result") continue;
    ++results;
    EXPECT_EQ(event["text"], status);
    EXPECT_NE(event["hint"].get<std::string>().find("against the device's own hardware address"),
              std::string::npos)
        << event;
  }
  // Without this count, the loop above would also pass if there were no result events at all.
  EXPECT_EQ(results, 2);
}

// A name with bytes after its first zero byte: shown up to the zero, kept whole in the record.
TEST_F(CliRuns, TheIdentifiedEventKeepsEveryByteOfTheNameBesideTheNameShown) {
  specs_address_ = {"127.0.0.81"};
  // Port 0 again lets the system choose; port_ is set from the simulator afterwards, as Label and
  // Fill need it.
  const std::vector<std::string_view> args{"--listen", "127.0.0.81:0"};
  auto parsed = ParseCommandLine(args);
  ASSERT_TRUE(parsed.options) << parsed.error;
  constexpr char kSent[] = "Vexo32-K\0\x9b!";
  // The length is given because the name has a zero byte inside: sizeof less the terminator is 11
  // bytes, while a string made from the pointer alone would stop after the first 8.
  parsed.options->device_name = std::string(kSent, sizeof kSent - 1);
  parsed.options->out_dir = dir_.File("sim0");
  sims_.push_back(std::make_unique<DeviceSimulator>(*parsed.options));
  ASSERT_TRUE(sims_.back()->Start()) << sims_.back()->StartError();
  port_ = sims_.back()->Port();

  const auto process = Run({"--json", "--device", "{D0}", "identify"});
  ASSERT_EQ(process->Wait(), 0) << process->Err();
  // Looks at the raw output, since parsing would turn the escapes back into characters and hide
  // how they were written.
  EXPECT_NE(process->Out().find(R"("name_raw":"Vexo32-K\u0000\u009b!")"), std::string::npos)
      << process->Out();
  const auto events = ParseEvents(process->Out());
  ASSERT_TRUE(events);
  int identified = 0;
  for (const auto& event : *events) {
    if (event["event"] != "identified") continue;
    ++identified;
    EXPECT_EQ(event["name"], "Vexo32-K");
    // 12 bytes for the 11 that were sent: the byte 9b comes back as the character U+009B, which
    // takes two bytes in UTF-8, so 8 + 1 + 2 + 1.
    EXPECT_EQ(event["name_raw"], std::string("Vexo32-K\0\u009b!", 12));
  }
  EXPECT_EQ(identified, 1);
}

}  // namespace
}  // namespace ostrel
