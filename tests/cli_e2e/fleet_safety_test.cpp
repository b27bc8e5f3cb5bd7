// The command line's fleet safety against simulated devices that misbehave: replies that tell
// nothing, retries, verification, a first group, a most of failures, and re-running what an
// earlier record says did not complete.
#include "cli_e2e/cli_site.h"

namespace ostrel {
namespace {

using support::json;

uint16_t Id(RequestId id) { return static_cast<uint16_t>(id); }

class FleetSafety : public support::CliSite {
 protected:
  // The whole JSON run: its exit status and the events, checked against the schema.
  struct Outcome {
    int status = -1;
    std::vector<json> events;
    std::map<std::string, json> ends;
    std::string err;
  };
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

  static std::vector<json> Events(const Outcome& outcome, const std::string& name) {
    std::vector<json> found;
    for (const auto& event : outcome.events) {
      if (event["event"] == name) found.push_back(event);
    }
    return found;
  }

  std::vector<uint32_t> Connections() {
    std::vector<uint32_t> connections;
    for (size_t i = 0; i < fleet_->Size(); ++i) connections.push_back(Device(i).Connections());
    return connections;
  }
};

SimOptions EmptyReplies(std::vector<RequestId> ids) {
  SimOptions options;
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
    int exit_status;
    int status;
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
    ASSERT_TRUE(outcome.ends.count(Label(0)));
    const json& end = outcome.ends.at(Label(0));
    EXPECT_EQ(end["status"], c.status);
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
  EXPECT_NE(plain->Out().find("ok 26 Update was completed. Close this Update Program., 1 warning"),
            std::string::npos);
}

TEST_F(FleetSafety, ADeviceThatDoesNotAnswerIsTriedAgainAfterAPauseAndEachRetryIsReported) {
  SimOptions silent;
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
    for (const auto& retry : retries) {
      EXPECT_EQ(retry["attempt"], 1);
      EXPECT_EQ(retry["retries"], 1);
      EXPECT_EQ(retry["pause_seconds"], 1.0);
      EXPECT_EQ(retry["status"], 8);
    }
    EXPECT_EQ(Device(0).Connections(), 1 + c.retry_events);
  }
  StartDevices(1, 92, silent);
  auto plain = Run({"--timeout-ms", "300", "--device", Label(0)}, {"identify"});
  EXPECT_EQ(plain->Wait(), 8);
  EXPECT_NE(plain->Out().find(Label(0) + " retry 1 of 1 in 1.0 s after status 8: "),
            std::string::npos)
      << plain->Out();
}

TEST_F(FleetSafety, VerificationReportsTheVersionAfterTheUpdate) {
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
    EXPECT_EQ(Events(outcome, "warning").size(), c.warnings);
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
    refusing.faults.push_back({FaultKind::kResult, Id(RequestId::REQ_WRITE_FIRMWARE), 0,
                               static_cast<int32_t>(0x80000001u)});
    std::vector<SimOptions> devices{refusing, {}, {}, {}};
    for (size_t i = 1; i < devices.size(); ++i) {
      devices[i].listen_address = "127.0." + std::to_string(net) + "." + std::to_string(i + 1);
    }
    ++net;
    StartDevices(devices);
    auto head = DeviceArgs();
    head.insert(head.begin(), {"--parallel", "1"});
    const auto outcome = RunJson(head, UpdateArgs(c.limit));
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    EXPECT_EQ(outcome.ends.at(Label(0))["status"], 16);
    for (size_t i = 1; i < 4; ++i) {
      EXPECT_EQ(outcome.ends.at(Label(i))["event"], "skipped");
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
  auto first = Run(head, UpdateArgs({"--max-failures", "1"}));
  ASSERT_EQ(first->Wait(), 1) << first->Err();
  const std::string record = WriteText("first.jsonl", first->Out());
  EXPECT_EQ(Connections(), (std::vector<uint32_t>{2, 2, 0, 0}));

  // The failed device and the two a limit held back; the one that completed is left alone.
  auto second = Run({"--json", "--rerun", record}, UpdateArgs());
  ASSERT_EQ(second->Wait(), 1) << second->Err();
  EXPECT_EQ(Connections(), (std::vector<uint32_t>{2, 4, 2, 2}));
  const std::string second_record = WriteText("second.jsonl", second->Out());

  // One device left: the run ends with its status, as any run of one device does.
  auto third = Run({"--json", "--rerun", second_record}, UpdateArgs());
  ASSERT_EQ(third->Wait(), 16) << third->Err();
  EXPECT_EQ(Connections(), (std::vector<uint32_t>{2, 6, 2, 2}));

  auto all = Run({"--json", "--rerun", record, "--rerun-all"}, {"identify"});
  ASSERT_EQ(all->Wait(), 0) << all->Err();
  EXPECT_EQ(Connections(), (std::vector<uint32_t>{3, 7, 3, 3}));

  // A record where everything completed leaves nothing to do, and says so.
  auto identified = Run({"--json", "--rerun", WriteText("all.jsonl", all->Out())}, {"identify"});
  ASSERT_EQ(identified->Wait(), 0) << identified->Err();
  EXPECT_NE(identified->Err().find("nothing to run again"), std::string::npos);
  const auto events = support::ParseEvents(identified->Out());
  ASSERT_TRUE(events);
  EXPECT_EQ(events->back()["ok"], 0);
  EXPECT_EQ(Connections(), (std::vector<uint32_t>{3, 7, 3, 3}));
}

}  // namespace
}  // namespace ostrel
