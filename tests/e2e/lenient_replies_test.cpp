// The engine against the simulator when a reply tells nothing: taken as accepted and reported,
// or with strict replies refused as the request in flight; and whether an operation that failed
// had already sent the update changeover.
#include <gtest/gtest.h>

#include <mutex>

#include "link/io_thread.h"
#include "support/engine_harness.h"

namespace ostrel::support {
namespace {

using namespace std::chrono_literals;

// Keeps replies in order of arrival and drops no duplicates, so comparing the whole list also
// catches a request reported twice or out of turn.
class LenientRecorder : public RecordingEvents {
 public:
  void OnLenientReply(const LenientReply& reply) override {
    std::lock_guard lock(mutex_);
    replies_.push_back(reply);
  }
  std::vector<LenientReply> Replies() const {
    std::lock_guard lock(mutex_);
    return replies_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<LenientReply> replies_;
};

struct LenientCase {
  const char* name;
  FaultRule fault;
  Operation operation;
  bool strict;
  bool completed;
  Status status;
  std::vector<RequestId> lenient;  // the requests whose replies were taken leniently
  bool changeover_sent;
  std::optional<Status> also_reported{};
};

// The reply cut to nothing: a link frame with an empty packet.
FaultRule Empty(RequestId id) { return {FaultKind::kTruncate, Id(id), 0, 0}; }
FaultRule Silent(RequestId id) { return {FaultKind::kNoReply, Id(id), 0, 0}; }

TEST(LenientReplies, AreReportedOrUnderStrictRepliesRefusedAsTheRequestInFlight) {
  using enum RequestId;
  const LenientCase cases[] = {
      {"empty version reply",
       Empty(REQ_GET_VERSION),
       Operation::kConnect,
       false,
       true,
       Status::kConnected,
       {REQ_GET_VERSION},
       false},
      {"empty version reply, strict",
       Empty(REQ_GET_VERSION),
       Operation::kConnect,
       true,
       false,
       Status::kGetVersionFailed,
       {},
       false},
      // A refusal the sequence tolerates stays tolerated.
      {"empty value 2 reply, strict",
       Empty(REQ_READ_VALUE2),
       Operation::kConnect,
       true,
       true,
       Status::kConnected,
       {},
       false,
       Status::kReadValue2Failed},
      {"empty reply to the image",
       Empty(REQ_WRITE_FIRMWARE),
       Operation::kUpdate,
       false,
       true,
       Status::kUpdated,
       {REQ_WRITE_FIRMWARE},
       true},
      {"empty reply to the image, strict",
       Empty(REQ_WRITE_FIRMWARE),
       Operation::kUpdate,
       true,
       false,
       Status::kWriteFirmwareFailed,
       {},
       true},
      {"empty replies to everything of an update",
       Empty(static_cast<RequestId>(0)),
       Operation::kUpdate,
       false,
       true,
       Status::kUpdated,
       {REQ_OPEN_PATHWAY, REQ_ACQUIRE_CONTROL, REQ_UPDATE_CHANGEOVER, REQ_WRITE_FIRMWARE},
       true},
      {"empty reply to the pathway, strict",
       Empty(REQ_OPEN_PATHWAY),
       Operation::kUpdate,
       true,
       false,
       Status::kOpenPathwayFailed,
       {},
       false},
      {"control never granted",
       Silent(REQ_ACQUIRE_CONTROL),
       Operation::kUpdate,
       false,
       false,
       Status::kAcquireControlNotSent,
       {},
       false},
      {"changeover never answered",
       Silent(REQ_UPDATE_CHANGEOVER),
       Operation::kUpdate,
       false,
       false,
       Status::kChangeoverNotSent,
       {},
       true},
  };
  for (const LenientCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string image = dir.File("program.bin");
    WriteFile(image, PatternImage(0x100000));
    SimOptions sim_options;
    sim_options.port = 0;
    sim_options.out_dir = dir.File("device");
    FaultRule fault = c.fault;
    const bool every_request = fault.command_id == 0;
    for (const RequestRow& row : kRequestTable) {
      if (every_request || row.id == static_cast<RequestId>(fault.command_id)) {
        fault.command_id = Id(row.id);
        sim_options.faults.push_back(fault);
      }
    }
    DeviceSimulator sim(std::move(sim_options));
    ASSERT_TRUE(sim.Start()) << sim.StartError();

    LenientRecorder events;
    IoThread io;
    EngineOptions options = TestEngineOptions(kReplyTimeout);
    options.strict_replies = c.strict;
    UpdateEngine engine(io.Context(), events, options);
    if (c.operation == Operation::kConnect) {
      engine.Connect(ConnectJob(sim.Port()));
    } else {
      engine.Update(UpdateJob(sim.Port(), FirmwarePart::kProgram, image, std::string("Vexo32-K")));
    }
    // A request left unanswered keeps its connection for a late reply: the outcome is what
    // is awaited, and the engine is closed then.
    ASSERT_TRUE(events.WaitForOutcomes(1));
    engine.Close();

    const auto outcome = events.Outcomes().front();
    EXPECT_EQ(outcome.completed, c.completed);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.changeover_sent, c.changeover_sent);
    std::vector<RequestId> lenient;
    for (const auto& reply : events.Replies()) {
      EXPECT_EQ(reply.reason, LenientReason::kNoPacket);
      lenient.push_back(reply.request);
    }
    EXPECT_EQ(lenient, c.lenient);
    if (c.also_reported) {
      const auto statuses = events.Statuses();
      EXPECT_NE(std::find(statuses.begin(), statuses.end(), Code(*c.also_reported)),
                statuses.end());
    }
  }
}

}  // namespace
}  // namespace ostrel::support
