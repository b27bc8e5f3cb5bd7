// The command line's fleet safety against simulated devices that misbehave: replies that tell
// nothing, retries, verification, a first group, a most of failures, and re-running what an
// earlier record says did not complete; and files that are not for the part, the model or the
// version the device runs.
#include "cli_e2e/cli_site.h"

namespace ostrel {
namespace {

using support::json;

// Runs the command line against simulated devices with faults set for single requests, and checks
// each run from both ends: its exit status and events, and the connections and requests the
// devices saw. RunJson is the usual way through: it starts the process, waits for it and sorts the
// output into an Outcome, while tests of plain text or of records call Run themselves. RightImage
// adds files with a chosen part, product and version to the same fixture. Starting devices
// replaces the earlier ones and their counts, but between runs on the same devices the counts, and
// the version left by an update, carry over. Where a test makes several such runs, their order
// matters.
uint16_t Id(RequestId id) { return static_cast<uint16_t>(id); }

class FleetSafety : public support::CliSite {
 protected:
  // The whole JSON run: its exit status and the events, checked against the schema.
  struct Outcome {
    // Stays -1 when the process did not end, which no test expects as a status.
    int status = -1;
    std::vector<json> events;
    std::map<std::string, json> ends;
    std::string err;
  };
  // A run that fails to end or whose output does not parse has already been reported as a failure;
  // the caller then gets an Outcome with no events or ends.
  Outcome RunJson(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.begin(), "--json");
    auto process = Run(head, tail);
    Outcome outcome;
    const auto status = process->Wait();
    outcome.err = process->Err();
    if (!status) {
      ADD_FAILURE() << "did not end: " << outcome.err;
      return outcome;
    }
    outcome.status = *status;
    const auto events = support::ParseEvents(process->Out());
    if (!events) return outcome;
    outcome.events = *events;
    outcome.ends = support::EndsByDevice(*events);
    return outcome;
  }

  // Keeps the order of the output. The key can be read without a check because ParseEvents has
  // held every event to the schema.
  static std::vector<json> Events(const Outcome& outcome, const std::string& name) {
    std::vector<json> found;
    for (const auto& event : outcome.events) {
      if (event["event"] == name) found.push_back(event);
    }
    return found;
  }

  // Totals since the devices started, in device order, so each expected list in a test builds on
  // the one before.
  std::vector<uint32_t> Connections() {
    std::vector<uint32_t> connections;
    for (size_t i = 0; i < fleet_->Size(); ++i) connections.push_back(Device(i).Connections());
    return connections;
  }
};

SimOptions EmptyReplies(std::vector<RequestId> ids) {
  SimOptions options;
  // The reply still arrives but carries nothing readable, unlike with kNoReply, where the run
  // meets silence. Requests not in the list are answered as usual.
  for (const RequestId id : ids) options.faults.push_back({FaultKind::kTruncate, Id(id), 0, 0});
  return options;
}

TEST_F(FleetSafety, RepliesThatTellNothingAreWarningsOrWithStrictFailures) {
  using enum RequestId;
  const std::vector<RequestId> identify_requests{REQ_OPEN_PATHWAY,    REQ_ACQUIRE_CONTROL,
                                                 REQ_GET_DEVICE_NAME, REQ_GET_VERSION,
                                                 REQ_READ_VALUE2,     REQ_RELEASE_CONTROL};
  struct Case {
    const char* name;
    SimOptions device;
    std::vector<std::string> head;
    bool update;
    // The exit status is the run's and the status is the device's own. For one device they agree
    // on failure, but a success exits with 0 while the device reports 26 for an update or 25 for
    // an identification.
    int exit_status;
    int status;
    // Six empty replies give six warnings, one for each request of the identification. With
    // --strict such a reply fails the device instead of adding a warning, so the count is 0.
    size_t warnings;
  };
  const Case cases[] = {
      {"the image's reply", EmptyReplies({REQ_WRITE_FIRMWARE}), {}, true, 0, 26, 1},
      {"the image's reply, strict",
       EmptyReplies({REQ_WRITE_FIRMWARE}),
       {"--strict"},
       true,
       16,
       16,
       0},
      // A device answering everything with nothing says no name either: only a waived model
      // check lets it through.
      {"every reply of an identification",
       EmptyReplies(identify_requests),
       {"--ignore-model"},
       false,
       0,
       25,
       6},
      {"every reply of an identification, strict",
       EmptyReplies(identify_requests),
       {"--ignore-model", "--strict"},
       false,
       11,
       11,
       0},
  };
  int net = 80;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartDevices(1, net++, c.device);
    auto head = c.head;
    head.insert(head.end(), {"--device", Label(0)});
    const auto outcome =
        RunJson(head, c.update ? UpdateArgs() : std::vector<std::string>{"identify"});
    EXPECT_EQ(outcome.status, c.exit_status) << outcome.err;
    // A device without an end stops the test here, where the lookup below would throw.
    ASSERT_TRUE(outcome.ends.count(Label(0)));
    const json& end = outcome.ends.at(Label(0));
    EXPECT_EQ(end["status"], c.status);
    // Each warning is counted twice over: in the device's end and as an event of its own.
    EXPECT_EQ(end["warnings"].size(), c.warnings);
    const auto warnings = Events(outcome, "warning");
    EXPECT_EQ(warnings.size(), c.warnings);
    for (const auto& warning : warnings) {
      EXPECT_NE(warning["text"].get<std::string>().find("taken as accepted"), std::string::npos);
    }
  }
  // In plain lines too.
  StartDevices(1, 89, EmptyReplies({REQ_WRITE_FIRMWARE}));
  auto plain = Run({"--device", Label(0)}, UpdateArgs());
  ASSERT_EQ(plain->Wait(), 0) << plain->Err();
  EXPECT_NE(plain->Out().find(Label(0) + " warning: the reply to REQ_WRITE_FIRMWARE carried no "
                                         "readable packet; it was taken as accepted\n"),
            std::string::npos)
      << plain->Out();
  // The full stop before the comma belongs to the status text; the count of warnings is added
  // after it.
  EXPECT_NE(plain->Out().find("ok 26 Update was completed. Close this Update Program., 1 warning"),
            std::string::npos);
}

TEST_F(FleetSafety, ADeviceThatDoesNotAnswerIsTriedAgainAfterAPauseAndEachRetryIsReported) {
  SimOptions silent;
  // The fault is not used up by the first attempt, so the retry fails in the same way.
  silent.faults.push_back({FaultKind::kNoReply, Id(RequestId::REQ_GET_VERSION), 0, 0});
  struct Case {
    std::string retries;
    size_t retry_events;
  };
  int net = 90;
  for (const Case& c : {Case{"0", 0}, Case{"1", 1}}) {
    SCOPED_TRACE(c.retries);
    StartDevices(1, net++, silent);
    const auto outcome = RunJson(
        {"--retries", c.retries, "--timeout-ms", "300", "--device", Label(0)}, {"identify"});
    EXPECT_EQ(outcome.status, 8) << outcome.err;
    const auto retries = Events(outcome, "retry");
    ASSERT_EQ(retries.size(), c.retry_events);
    // Runs only for the case with one retry, so the attempt and the number of retries can be fixed
    // values.
    for (const auto& retry : retries) {
      EXPECT_EQ(retry["attempt"], 1);
      EXPECT_EQ(retry["retries"], 1);
      EXPECT_EQ(retry["pause_seconds"], 1.0);
      EXPECT_EQ(retry["status"], 8);
    }
    // An attempt opens a connection of its own: 1 + 0 = 1 without retries, 1 + 1 = 2 with one.
    EXPECT_EQ(Device(0).Connections(), 1 + c.retry_events);
  }
  StartDevices(1, 92, silent);
  // No --retries here: the line expected below shows that one retry is the default.
  auto plain = Run({"--timeout-ms", "300", "--device", Label(0)}, {"identify"});
  EXPECT_EQ(plain->Wait(), 8);
  EXPECT_NE(plain->Out().find(Label(0) + " retry 1 of 1 in 1.0 s after status 8: "),
            std::string::npos)
      << plain->Out();
}

TEST_F(FleetSafety, VerificationReportsTheVersionAfterTheUpdate) {
  // Already at the file's version before the update, and still written, since --skip-current is
  // not given.
  SimOptions current;
  current.versions["PVER"] = "V3.002";
  // A device that needs a power cycle: it answers its old version after the write.
  SimOptions unchanged;
  unchanged.keep_versions = true;
  struct Case {
    const char* name;
    SimOptions device;
    std::vector<std::string> head;
    int exit_status;
    bool ok;
    std::string version_after;
    bool verified;
    size_t warnings;
  };
  const Case cases[] = {
      {"at the file's version", current, {}, 0, true, "V3.002", true, 0},
      {"still at the old version", unchanged, {}, 0, true, "V2.105", false, 1},
      {"still at the old version, strict", unchanged, {"--strict"}, 113, false, "V2.105", false, 1},
  };
  int net = 95;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartDevices(1, net++, c.device);
    auto head = c.head;
    head.insert(head.end(), {"--device", Label(0)});
    const auto outcome = RunJson(head, UpdateArgs({"--verify", "--verify-delay", "0"}));
    EXPECT_EQ(outcome.status, c.exit_status) << outcome.err;
    const json& end = outcome.ends.at(Label(0));
    EXPECT_EQ(end["ok"], c.ok);
    EXPECT_EQ(end["version_after"], c.version_after);
    EXPECT_EQ(end["verified"], c.verified);
    // With --strict the warning is still given; only the verdict changes, from exit 0 to 113.
    EXPECT_EQ(Events(outcome, "warning").size(), c.warnings);
    // The version after the update is read over a connection of its own, which makes the third.
    EXPECT_EQ(Device(0).Connections(), 3u) << "identify, update, identify again";
  }
}

TEST_F(FleetSafety, AFailureInTheFirstGroupOrPastTheMostStopsTheFleet) {
  struct Case {
    const char* name;
    std::vector<std::string> limit;
    std::string cause;
  };
  const Case cases[] = {
      {"first group", {"--canary", "1"}, "canary_failed"},
      {"most failures", {"--max-failures", "1"}, "max_failures"},
  };
  int net = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimOptions refusing;
    refusing.listen_address = "127.0." + std::to_string(net) + ".1";
    // The result is a signed number, so the value with its top bit set is cast and becomes
    // negative.
    refusing.faults.push_back({FaultKind::kResult, Id(RequestId::REQ_WRITE_FIRMWARE), 0,
                               static_cast<int32_t>(0x80000001u)});
    // The refusing device comes first, so that its failure is known before the other three have
    // their turn.
    std::vector<SimOptions> devices{refusing, {}, {}, {}};
    for (size_t i = 1; i < devices.size(); ++i) {
      devices[i].listen_address = "127.0." + std::to_string(net) + "." + std::to_string(i + 1);
    }
    ++net;
    StartDevices(devices);
    auto head = DeviceArgs();
    // One device at a time: with more in parallel, others could have connected before the failure
    // was known, and the zero counts below would not hold.
    head.insert(head.begin(), {"--parallel", "1"});
    const auto outcome = RunJson(head, UpdateArgs(c.limit));
    // A run of four devices ends with 1; the 16 of the refused write is found in the device's own
    // end.
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    EXPECT_EQ(outcome.ends.at(Label(0))["status"], 16);
    for (size_t i = 1; i < 4; ++i) {
      EXPECT_EQ(outcome.ends.at(Label(i))["event"], "skipped");
      // The cause tells which limit held the device back. A single failure is enough for
      // --max-failures 1.
      EXPECT_EQ(outcome.ends.at(Label(i))["cause"], c.cause);
      EXPECT_EQ(Device(i).Connections(), 0u);
    }
  }
}

TEST_F(FleetSafety, AReRunTakesWhatTheRecordSaysDidNotComplete) {
  SimOptions refusing;
  refusing.faults.push_back({FaultKind::kResult, Id(RequestId::REQ_WRITE_FIRMWARE), 0,
                             static_cast<int32_t>(0x80000001u)});
  std::vector<SimOptions> devices{{}, refusing, {}, {}};
  for (size_t i = 0; i < devices.size(); ++i) {
    devices[i].listen_address = "127.0.110." + std::to_string(i + 1);
  }
  StartDevices(devices);
  auto head = DeviceArgs();
  head.insert(head.begin(), {"--json", "--parallel", "1"});
  // Run is used directly because the raw output is needed: its JSON lines are the record for
  // --rerun.
  auto first = Run(head, UpdateArgs({"--max-failures", "1"}));
  ASSERT_EQ(first->Wait(), 1) << first->Err();
  const std::string record = WriteText("first.jsonl", first->Out());
  // An update takes two connections, one to identify and one to write. The second device's failure
  // reaches the limit, so the last two stay at 0.
  EXPECT_EQ(Connections(), (std::vector<uint32_t>{2, 2, 0, 0}));

  // The failed device and the two a limit held back; the one that completed is left alone.
  auto second = Run({"--json", "--rerun", record}, UpdateArgs());
  ASSERT_EQ(second->Wait(), 1) << second->Err();
  // Two more for each of the last three devices; without the limit, the repeated failure of the
  // second no longer holds back the others.
  EXPECT_EQ(Connections(), (std::vector<uint32_t>{2, 4, 2, 2}));
  const std::string second_record = WriteText("second.jsonl", second->Out());

  // One device left: the run ends with its status, as any run of one device does.
  auto third = Run({"--json", "--rerun", second_record}, UpdateArgs());
  ASSERT_EQ(third->Wait(), 16) << third->Err();
  // Only the refusing device is left, so only its count goes up, from 4 to 6.
  EXPECT_EQ(Connections(), (std::vector<uint32_t>{2, 6, 2, 2}));

  // Goes back to the first record, whose run was given all four devices. An identification takes
  // one connection and never meets the write fault, so each count rises by one and the run
  // succeeds.
  auto all = Run({"--json", "--rerun", record, "--rerun-all"}, {"identify"});
  ASSERT_EQ(all->Wait(), 0) << all->Err();
  EXPECT_EQ(Connections(), (std::vector<uint32_t>{3, 7, 3, 3}));

  // A record where everything completed leaves nothing to do, and says so.
  auto identified = Run({"--json", "--rerun", WriteText("all.jsonl", all->Out())}, {"identify"});
  ASSERT_EQ(identified->Wait(), 0) << identified->Err();
  EXPECT_NE(identified->Err().find("nothing to run again"), std::string::npos);
  const auto events = support::ParseEvents(identified->Out());
  ASSERT_TRUE(events);
  // A run with no devices still writes its summary, with nothing counted as ok.
  EXPECT_EQ(events->back()["ok"], 0);
  EXPECT_EQ(Connections(), (std::vector<uint32_t>{3, 7, 3, 3}));
}

// The simulated device is a Vexo32-K running program V2.105 and boot V1.000.
class RightImage : public FleetSafety {
 protected:
  std::string Made(const std::string& name, FirmwarePart part, uint64_t size,
                   const std::string& product, const std::string& version = "V3.002") {
    const MadeImage made = MakeFirmwareImage({part, size, product, version});
    EXPECT_TRUE(made.error.empty()) << made.error;
    const std::string path = dir_.File(name);
    support::WriteFile(path, made.bytes);
    return path;
  }
  // A program image whose bytes at the given offset back from the image's end are replaced.
  std::string Stamped(const std::string& name, uint32_t back, const std::vector<uint8_t>& bytes) {
    auto image = support::ProgramImage();
    std::copy(bytes.begin(), bytes.end(), image.end() - back);
    const std::string path = dir_.File(name);
    support::WriteFile(path, image);
    return path;
  }
};

TEST_F(RightImage, AFileOfAnotherPartOrModelIsRefusedBeforeTheChangeover) {
  StartDevices(1, 80);
  struct Case {
    const char* name;
    std::string part;
    std::string file;
    std::vector<std::string> extra;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {"program file as boot",
       "boot",
       Made("program.bin", FirmwarePart::kProgram, 0x200000, "Vexo32-K"),
       {},
       103,
       "not a boot image: no product name where a boot image keeps it; is it a program file?"},
      {"boot file as program",
       "program",
       Made("boot.bin", FirmwarePart::kBoot, 0x200000, "Vexo32-K"),
       {},
       103,
       "not a program image: no product name where a program image keeps it; is it a boot "
       "file?"},
      {"unreadable product",
       "program",
       Stamped("control.bin", 225, {'V', 'e', 'x', 0x01, 'o'}),
       {},
       103,
       "not a program image: no product name where a program image keeps it\n"},
      {"another model's file",
       "program",
       Made("m.bin", FirmwarePart::kProgram, 0x100000, "M-Family"),
       {},
       114,
       "the file's product \"M-Family\" names another model than the device \"Vexo32-K\"; "
       "nothing is written"},
      {"another model's file, dry run",
       "program",
       Made("m2.bin", FirmwarePart::kProgram, 0x100000, "MFAMILY 2"),
       {"--dry-run"},
       114,
       "names another model"},
      {"no known model, strict",
       "program",
       Made("x.bin", FirmwarePart::kProgram, 0x100000, "Other-X"),
       {"--strict"},
       114,
       "the file's product \"Other-X\" names no known model; the device is "
       "\"Vexo32-K\"; nothing is written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> tail{"update", "--part", c.part, "--file", c.file};
    tail.insert(tail.end(), c.extra.begin(), c.extra.end());
    auto run = Run({"--device", Label(0)}, tail);
    ASSERT_EQ(run->Wait(), c.status) << run->Err();
    EXPECT_NE((run->Out() + run->Err()).find(c.says), std::string::npos)
        << run->Out() << run->Err();
    EXPECT_FALSE(Touched(0));
  }
  // The same verdict from inspect, which contacts no device.
  auto inspect = RunAsIs({"inspect", dir_.File("program.bin"), "--part", "boot"});
  ASSERT_EQ(inspect->Wait(), 103);
  EXPECT_NE(inspect->Out().find("accepted: no: not a boot image"), std::string::npos);
}

TEST_F(RightImage, AFileThatNamesTheModelInAnotherSpellingOrNoneGoesOnTheLatterWithAWarning) {
  StartDevices(1, 81);
  const std::string spelled = Made("spelled.bin", FirmwarePart::kProgram, 0x100000, "VEXO32K-BOOT");
  const Outcome same =
      RunJson({"--device", Label(0)}, {"update", "--part", "program", "--file", spelled});
  ASSERT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(same.ends.at(Label(0))["warnings"], json::array());

  const std::string unknown = Made("unknown.bin", FirmwarePart::kProgram, 0x100000, "Other-X");
  const Outcome other =
      RunJson({"--device", Label(0)}, {"update", "--part", "program", "--file", unknown});
  ASSERT_EQ(other.status, 0) << other.err;
  EXPECT_EQ(other.ends.at(Label(0))["warnings"],
            json::array({"the file's product \"Other-X\" names no known model; the device is "
                         "\"Vexo32-K\""}));
}

TEST_F(RightImage, AnotherModelsFileIsWrittenOnlyWhenAllowedAndTheRecordSaysSo) {
  StartDevices(1, 82);
  const std::string file = Made("m.bin", FirmwarePart::kProgram, 0x100000, "M-Family");
  const Outcome refused =
      RunJson({"--device", Label(0)}, {"update", "--part", "program", "--file", file});
  ASSERT_EQ(refused.status, 114) << refused.err;
  EXPECT_EQ(refused.ends.at(Label(0))["ok"], false);
  EXPECT_EQ(refused.events.back()["allow_other_model"], false);
  EXPECT_FALSE(Touched(0));

  const Outcome allowed = RunJson({"--device", Label(0)}, {"update", "--part", "program", "--file",
                                                           file, "--allow-other-model"});
  ASSERT_EQ(allowed.status, 0) << allowed.err;
  EXPECT_EQ(allowed.ends.at(Label(0))["status"], 26);
  EXPECT_EQ(allowed.ends.at(Label(0))["warnings"],
            json::array({"allowed by the operator: the file's product \"M-Family\" names another "
                         "model than the device \"Vexo32-K\""}));
  EXPECT_EQ(allowed.events.back()["allow_other_model"], true);
  EXPECT_EQ(allowed.events.back()["allow_older"], false);
  EXPECT_EQ(Received(0), SentPart(support::ReadFile(file)));
}

TEST_F(RightImage, AnOlderFileIsRefusedUnlessAllowedAndVersionsWithoutOrderNeverBlock) {
  StartDevices(1, 83);
  const std::string older =
      Made("older.bin", FirmwarePart::kProgram, 0x100000, "Vexo32-K", "V2.000");
  const std::string says =
      "older than the device: the file's version \"V2.000\" is older than the device's "
      "\"V2.105\"; nothing is written";
  auto dry =
      Run({"--device", Label(0)}, {"update", "--part", "program", "--file", older, "--dry-run"});
  ASSERT_EQ(dry->Wait(), 115) << dry->Err();
  EXPECT_NE(dry->Out().find(says), std::string::npos) << dry->Out();
  auto refused = Run({"--device", Label(0)}, {"update", "--part", "program", "--file", older});
  ASSERT_EQ(refused->Wait(), 115) << refused->Err();
  EXPECT_NE(refused->Out().find(says), std::string::npos) << refused->Out();
  EXPECT_FALSE(Touched(0));

  const Outcome allowed = RunJson(
      {"--device", Label(0)}, {"update", "--part", "program", "--file", older, "--allow-older"});
  ASSERT_EQ(allowed.status, 0) << allowed.err;
  EXPECT_EQ(allowed.ends.at(Label(0))["warnings"],
            json::array({"allowed by the operator: older than the device: the file's version "
                         "\"V2.000\" is older than the device's \"V2.105\""}));
  EXPECT_EQ(allowed.events.back()["allow_older"], true);
  EXPECT_TRUE(Touched(0));

  // Five bytes that are no V or R form, and version bytes that are no text at all. The device
  // answers the version of the image it took: after the first file, that file's.
  StartDevices(1, 84);
  const std::string lettered =
      Made("lettered.bin", FirmwarePart::kProgram, 0x100000, "Vexo32-K", "Xab12");
  const std::string unknown = Stamped("unknown.bin", 245, {'V', 0x01, '0', '0', '0'});
  struct Unordered {
    std::string file, shown, device;
  };
  for (const auto& [file, shown, device] :
       {Unordered{lettered, "Xab12", "V2.105"}, Unordered{unknown, "Unknown", "Xab12"}}) {
    SCOPED_TRACE(shown);
    const Outcome unordered =
        RunJson({"--device", Label(0)}, {"update", "--part", "program", "--file", file});
    ASSERT_EQ(unordered.status, 0) << unordered.err;
    EXPECT_EQ(unordered.ends.at(Label(0))["warnings"],
              json::array({"the file's version \"" + shown + "\" and the device's \"" + device +
                           "\" cannot be compared; whether the file is older was not checked"}));
  }
  auto inspect = RunAsIs({"inspect", unknown});
  ASSERT_EQ(inspect->Wait(), 0);
  EXPECT_NE(inspect->Out().find("version:  Unknown\nwarning:  the file's version is unknown"),
            std::string::npos)
      << inspect->Out();
}

}  // namespace
}  // namespace ostrel
