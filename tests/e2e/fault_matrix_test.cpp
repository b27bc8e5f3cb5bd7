// Every request of the connect and of both update forms against every kind of device fault:
// the statuses shown, in order, within a bounded time; afterwards the same engine connects
// cleanly, and it is destroyed promptly.
#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <cctype>
#include <cstdio>
#include <future>
#include <map>
#include <sstream>
#include <string_view>

#include "protocol/commands.h"
#include "protocol/link_frame.h"
#include "support/engine_harness.h"

namespace ostrel::support {
namespace {

using Clock = std::chrono::steady_clock;

// The timings stretch in sanitizer builds, so that an acknowledgement is never late merely
// because the build is instrumented; the reply time-out is the harness's kReplyTimeout.
// Longer than the reply timer, so the time-out is shown before the answer arrives.
constexpr int64_t kLateBy = 700 * kTimeScale;
// Keeps the tag and two of the four result bytes.
constexpr int64_t kCutInResult = 17;
// Keeps the whole first item: the result is readable, the second item is gone.
constexpr int64_t kCutAfterResult = 19;
// Hang guards only; a healthy run stays far below them.
constexpr auto kOutcomeGuard = std::chrono::seconds(10 * kTimeScale);
constexpr auto kDestroyGuard = std::chrono::seconds(5);

enum class Op { kConnect, kWhole, kPieces };

enum Fault : size_t {
  kRefused,
  kNoReply,
  kLate,
  kClosedBeforeAnswer,
  kClosedMidRequest,
  kByteByByte,
  kGarbage,
  kIllegal,
  kBadFirstItem,
  kCutInResultFault,
  kCutAfterResultFault,
  kFaultCount,
};

constexpr std::array<const char*, kFaultCount> kFaultNames{
    "refused", "no reply", "late",    "closed",     "closed mid", "byte-wise",
    "garbage", "illegal",  "not int", "cut result", "cut after"};

// One request of one operation, and the statuses expected for each fault ("" = the fault
// does not apply to this row). The expectations follow the failure tables: a refusal gives
// the interpreter's code; a missing, late or cut-off answer gives the request's failure code
// once its reply timer runs out, and a late answer then continues the operation; the illegal
// frame gives 28 and leaves the timer running; a first item that is no integer, or a result
// cut short, gives 27. Faults of every reply (byte-wise, garbage) have a row of their own.
// A trailing '.' says that the operation ends by itself, its connection closed (a device that
// closed its side can send no late reply); without it, the engine keeps the connection for a
// late reply and awaits nothing more under its timer.
// Either way the first status that ends the operation is its one outcome.
struct Row {
  Op op;
  const char* request;
  uint16_t id;
  uint32_t occurrence;  // the request's occurrence within the faulty operation
  std::array<const char*, kFaultCount> expected;
};

// CLOSE_PATHWAY: status 25 is shown as it goes out and the connection is closed at once,
// so whatever the device does with its answer is not shown.
const std::vector<Row> kConnectRows{
    {Op::kConnect,
     "OPEN_PATHWAY",
     1,
     1,
     {"11.", "1", "1 25.", "1.", "", "", "", "28 1", "27", "27", "25."}},
    {Op::kConnect,
     "ACQUIRE_CONTROL",
     2,
     1,
     {"12.", "2", "2 25.", "2.", "", "", "", "28 2", "27", "27", "25."}},
    {Op::kConnect,
     "GET_DEVICE_NAME",
     9,
     1,
     {"19.", "9", "9 25.", "9.", "", "", "", "28 9", "27", "27", "25."}},
    {Op::kConnect,
     "GET_VERSION",
     8,
     1,
     {"18.", "8", "8 25.", "8.", "", "", "", "28 8", "27", "27", "25."}},
    {Op::kConnect,
     "READ_VALUE2",
     22,
     1,
     {"38 25.", "40", "40 25.", "40.", "", "", "", "28 40", "27", "27", "25."}},
    {Op::kConnect,
     "RELEASE_CONTROL",
     4,
     1,
     {"14.", "4", "4 25.", "4.", "", "", "", "28 4", "27", "27", "25."}},
    {Op::kConnect,
     "CLOSE_PATHWAY",
     13,
     1,
     {"25.", "25.", "25.", "25.", "", "", "", "25.", "25.", "25.", "25."}},
    {Op::kConnect, "(every reply)", 0, 0, {"", "", "", "", "", "25.", "25.", "", "", "", ""}},
};

const std::vector<Row> kWholeRows{
    {Op::kWhole,
     "OPEN_PATHWAY",
     1,
     1,
     {"11.", "1", "1 26.", "1.", "", "", "", "28 1", "27", "27", "26."}},
    {Op::kWhole,
     "ACQUIRE_CONTROL",
     2,
     1,
     {"12.", "2", "2 26.", "2.", "", "", "", "28 2", "27", "27", "26."}},
    {Op::kWhole,
     "UPDATE_CHANGEOVER",
     5,
     1,
     {"15.", "5", "5 26.", "5.", "", "", "", "28 5", "27", "27", "26."}},
    {Op::kWhole,
     "WRITE_FIRMWARE",
     6,
     1,
     {"16.", "6", "6 26.", "6.", "6.", "", "", "28 6", "27", "27", "26."}},
    {Op::kWhole, "(every reply)", 0, 0, {"", "", "", "", "", "26.", "26.", "", "", "", ""}},
};

// Every piece's answer is awaited under the reply timer, like the whole image's.
const std::vector<Row> kPieceRows{
    {Op::kPieces,
     "OPEN_PATHWAY",
     1,
     1,
     {"11.", "1", "1 26.", "1.", "", "", "", "28 1", "27", "27", "26."}},
    {Op::kPieces,
     "ACQUIRE_CONTROL",
     2,
     1,
     {"12.", "2", "2 26.", "2.", "", "", "", "28 2", "27", "27", "26."}},
    {Op::kPieces,
     "UPDATE_CHANGEOVER",
     5,
     1,
     {"15.", "5", "5 26.", "5.", "", "", "", "28 5", "27", "27", "26."}},
    {Op::kPieces,
     "WRITE piece 00",
     6,
     1,
     {"16.", "6", "6 26.", "6.", "6.", "", "", "28 6", "27", "27", "26."}},
    {Op::kPieces,
     "WRITE piece 01",
     6,
     2,
     {"16.", "6", "6 26.", "6.", "6.", "", "", "28 6", "27", "27", "26."}},
    {Op::kPieces,
     "WRITE piece 02",
     6,
     3,
     {"16.", "6", "6 26.", "6.", "6.", "", "", "28 6", "27", "27", "26."}},
    {Op::kPieces, "(every reply)", 0, 0, {"", "", "", "", "", "26.", "26.", "", "", "", ""}},
};

std::vector<uint32_t> ParseCodes(const std::string& text) {
  std::vector<uint32_t> codes;
  std::istringstream in(text);
  for (uint32_t code = 0; in >> code;) codes.push_back(code);
  return codes;
}

std::string CodesText(const std::vector<uint32_t>& codes) {
  std::string text;
  for (const uint32_t code : codes) text += (text.empty() ? "" : " ") + std::to_string(code);
  return text.empty() ? "-" : text;
}

// Where the request's frames lie among the frames that its operation's connection carries:
// the frames before it, and its own count. Every request but the image is one frame.
std::pair<uint32_t, uint32_t> FramesAround(const Row& row) {
  if (row.op == Op::kConnect) {
    static const std::map<uint16_t, uint32_t> kOrder{{1, 0},  {2, 1}, {9, 2}, {8, 3},
                                                     {22, 4}, {4, 5}, {13, 6}};
    return {kOrder.at(row.id), 1};
  }
  static const std::map<uint16_t, uint32_t> kUpdateOrder{{1, 0}, {2, 1}, {5, 2}};
  if (row.id != 6) return {kUpdateOrder.at(row.id), 1};
  if (row.op == Op::kWhole) return {3, WriteFrames("FIRM:BOOT", 0xE0000)};
  const std::array<uint32_t, 3> pieces{0x10F010, 0x100000, 0x100000};
  uint32_t before = 3;
  for (uint32_t i = 0; i + 1 < row.occurrence; ++i) {
    before += WriteFrames("FIRM:PROG0" + std::to_string(i), pieces[i]);
  }
  return {before, WriteFrames("FIRM:PROG0" + std::to_string(row.occurrence - 1),
                              pieces[row.occurrence - 1])};
}

SimOptions FaultyDevice(const Row& row, Fault fault) {
  SimOptions options;
  const auto rule = [&](FaultKind kind, int64_t value) {
    options.faults.push_back({kind, row.id, row.occurrence, value});
  };
  switch (fault) {
    case kRefused:
      rule(FaultKind::kResult, -1);
      break;
    case kNoReply:
      rule(FaultKind::kNoReply, 0);
      break;
    case kLate:
      rule(FaultKind::kDelay, kLateBy);
      break;
    case kClosedBeforeAnswer: {
      const auto [before, frames] = FramesAround(row);
      options.close_after_frames = before + frames;
      break;
    }
    case kClosedMidRequest: {
      const auto [before, frames] = FramesAround(row);
      options.close_after_frames = before + frames / 2;
      break;
    }
    case kByteByByte:
      options.byte_by_byte = true;
      break;
    case kGarbage:
      options.garbage = true;
      break;
    case kIllegal:
      rule(FaultKind::kIllegal, 0);
      break;
    case kBadFirstItem:
      rule(FaultKind::kBadFirstItem, 0);
      break;
    case kCutInResultFault:
      rule(FaultKind::kTruncate, kCutInResult);
      break;
    case kCutAfterResultFault:
      rule(FaultKind::kTruncate, kCutAfterResult);
      break;
    case kFaultCount:
      break;
  }
  return options;
}

struct Expected {
  std::vector<uint32_t> statuses;
  bool ends = false;
};

Expected ParseExpected(std::string text) {
  Expected expected;
  expected.ends = !text.empty() && text.back() == '.';
  if (expected.ends) text.pop_back();
  expected.statuses = ParseCodes(text);
  return expected;
}

// The operation's one outcome: the first status that does not let it go on.
OperationOutcome ExpectedOutcome(Op op, const std::vector<uint32_t>& statuses) {
  const Status completion = op == Op::kConnect ? Status::kConnected : Status::kUpdated;
  const Operation operation = op == Op::kConnect ? Operation::kConnect : Operation::kUpdate;
  for (const uint32_t code : statuses) {
    const auto status = static_cast<Status>(code);
    if (!LetsOperationGoOn(status)) return {operation, status == completion, status};
  }
  return {operation, false, Status::kConnectFailed};
}

struct Outcome {
  std::vector<uint32_t> statuses;
  std::vector<OperationOutcome> outcomes;
  // Once the expected statuses were in, and the operation had ended if it was to.
  EngineState state;
  Clock::duration to_outcome{};
  Clock::duration to_destroy{};
  bool reconnected = false;
};

// A clean connect; true when its one status is 25 and the operation has ended.
bool CleanConnect(EngineHarness& harness) {
  RecordingEvents& events = harness.events();
  const size_t before = events.Statuses().size();
  const size_t idles = events.Idles();
  harness.engine().Connect(harness.Connect());
  if (!events.WaitIdle(idles + 1, kOutcomeGuard)) return false;
  const auto statuses = events.Statuses();
  return statuses.size() == before + 1 && statuses.back() == 25;
}

// One engine for one case; the device is restarted on the same port whenever its faults
// change, so that the connect after the fault meets a device without any.
Outcome RunCase(const Row& row, Fault fault, const Expected& expected) {
  Outcome outcome;
  auto harness = std::make_unique<EngineHarness>(SimOptions{}, kReplyTimeout, false);
  EXPECT_TRUE(harness->Started()) << harness->StartError();
  RecordingEvents& events = harness->events();
  EngineJob job;
  if (row.op == Op::kConnect) {
    job = harness->Connect(FirmwarePart::kProgram);
  } else {
    // The update is offered after a connect, which told the engine the device's name.
    EXPECT_TRUE(CleanConnect(*harness));
    job = row.op == Op::kWhole
              ? harness->Update(FirmwarePart::kBoot, harness->Image("boot.bin", kMiB))
              : harness->Update(FirmwarePart::kProgram, harness->Image("program.bin", 4 * kMiB));
  }
  const size_t before = events.Statuses().size();
  const size_t outcomes_before = events.Outcomes().size();
  const size_t idles = events.Idles();
  harness->RestartSimulator(FaultyDevice(row, fault));
  EXPECT_TRUE(harness->Started()) << harness->StartError();
  const auto start = Clock::now();
  if (row.op == Op::kConnect) {
    harness->engine().Connect(job);
  } else {
    harness->engine().Update(job);
  }
  events.WaitForCount(before + expected.statuses.size(), kOutcomeGuard);
  outcome.to_outcome = Clock::now() - start;
  // An operation that ends says so by its idle report; one that keeps its connection shows
  // what it still holds at once, so no cell waits out a quiet period.
  if (expected.ends) events.WaitIdle(idles + 1, kOutcomeGuard);
  outcome.state = harness->engine().State();
  const auto statuses = events.Statuses();
  outcome.statuses.assign(statuses.begin() + static_cast<long>(before), statuses.end());
  const auto outcomes = events.Outcomes();
  outcome.outcomes.assign(outcomes.begin() + static_cast<long>(outcomes_before), outcomes.end());

  harness->RestartSimulator({});
  outcome.reconnected = harness->Started() && CleanConnect(*harness);

  const auto destroy = Clock::now();
  harness.reset();
  outcome.to_destroy = Clock::now() - destroy;
  return outcome;
}

// Why an outcome came without the device's word: its silence, or its side of the connection
// going away; a refusal is the device's word and names no such reason.
void ExpectConnectionFailure(Fault fault, const OperationOutcome& outcome) {
  const ConnectionFailure reason = outcome.connection_failure;
  if (outcome.completed || fault == kRefused) {
    EXPECT_EQ(reason, ConnectionFailure::kNone);
  } else if (fault == kNoReply) {
    EXPECT_EQ(reason, ConnectionFailure::kNoAnswer);
  } else if (fault == kClosedBeforeAnswer || fault == kClosedMidRequest) {
    // Bytes still on their way when the device closed make the system reset the connection.
    EXPECT_TRUE(reason == ConnectionFailure::kClosed || reason == ConnectionFailure::kReset)
        << static_cast<int>(reason);
  }
  EXPECT_TRUE(outcome.connection_made);
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Runs every applicable cell of the rows and prints them as a matrix of observed statuses;
// a cell that differs from its expectation is marked with '!'.
void RunMatrix(const char* title, const std::vector<Row>& rows) {
  size_t cases = 0;
  size_t ends = 0;
  size_t survived = 0;
  Clock::duration longest_outcome{};
  Clock::duration longest_destroy{};
  std::string matrix;
  char cell[32];
  std::snprintf(cell, sizeof(cell), "%-18s", title);
  matrix += cell;
  for (const char* name : kFaultNames) {
    std::snprintf(cell, sizeof(cell), "|%-10s", name);
    matrix += cell;
  }
  matrix += "\n";

  for (const Row& row : rows) {
    std::snprintf(cell, sizeof(cell), "%-18s", row.request);
    matrix += cell;
    for (size_t f = 0; f < kFaultCount; ++f) {
      const std::string expected_text = row.expected[f];
      if (expected_text.empty()) {
        matrix += "|          ";
        continue;
      }
      SCOPED_TRACE(std::string(row.request) + " / " + kFaultNames[f]);
      const Expected expected = ParseExpected(expected_text);
      const Outcome outcome = RunCase(row, static_cast<Fault>(f), expected);
      ++cases;
      const bool ended = !outcome.state.connection_open;
      if (ended) ++ends;
      EXPECT_EQ(outcome.statuses, expected.statuses);
      EXPECT_EQ(ended, expected.ends) << "the operation ends by itself";
      EXPECT_FALSE(outcome.state.awaiting_reply) << "nothing more can come of the operation";
      const OperationOutcome wanted = ExpectedOutcome(row.op, expected.statuses);
      EXPECT_EQ(outcome.outcomes.size(), 1u) << "one outcome for the operation";
      if (!outcome.outcomes.empty()) {
        EXPECT_EQ(outcome.outcomes[0].operation, wanted.operation);
        EXPECT_EQ(outcome.outcomes[0].completed, wanted.completed);
        EXPECT_EQ(Code(outcome.outcomes[0].status), Code(wanted.status));
        ExpectConnectionFailure(static_cast<Fault>(f), outcome.outcomes[0]);
      }
      EXPECT_TRUE(outcome.reconnected) << "a clean connect after the fault";
      EXPECT_LT(outcome.to_destroy, kDestroyGuard);
      if (outcome.reconnected && outcome.to_destroy < kDestroyGuard) ++survived;
      longest_outcome = std::max(longest_outcome, outcome.to_outcome);
      longest_destroy = std::max(longest_destroy, outcome.to_destroy);
      // '.' marks an operation that ended by itself; '!' a cell that differs from its
      // expectation.
      const bool as_expected = outcome.statuses == expected.statuses && ended == expected.ends;
      const std::string seen =
          CodesText(outcome.statuses) + (ended ? "." : "") + (as_expected ? "" : "!");
      std::snprintf(cell, sizeof(cell), "|%-10s", seen.c_str());
      matrix += cell;
    }
    matrix += "\n";
  }
  std::printf("%s", matrix.c_str());
  std::printf(
      "%s: %zu cases, %zu ended by themselves, %zu faults survived (clean connect after, prompt "
      "destruction); longest time to outcome %.3f s, longest destruction %.3f s\n",
      title, cases, ends, survived, Seconds(longest_outcome), Seconds(longest_destroy));
}

// The simulator on a loop the test holds, so that the test can tell when the handlers the
// simulator has queued have run.
class SimOnTestLoop {
 public:
  explicit SimOnTestLoop(SimOptions options) : sim_(std::move(options), loop_.Context()) {}
  // What lives on a shared loop must have run dry there before it goes.
  ~SimOnTestLoop() {
    sim_.Stop();
    loop_.Finish();
  }
  SimOnTestLoop(const SimOnTestLoop&) = delete;
  SimOnTestLoop& operator=(const SimOnTestLoop&) = delete;

  DeviceSimulator& sim() { return sim_; }
  // Returns once every handler queued before it has run to its end.
  void Drain() {
    std::promise<void> turned;
    asio::post(loop_.Context(), [&turned] { turned.set_value(); });
    turned.get_future().wait();
  }

 private:
  IoThread loop_;
  DeviceSimulator sim_;
};

// A front end that takes its time over status 25, as a real one may: by the time the engine
// closes the connection, the device's answer to CLOSE_PATHWAY has arrived.
class SlowOnConnected : public RecordingEvents {
 public:
  explicit SlowOnConnected(SimOnTestLoop& device) : device_(device) {}
  void OnStatus(Status status, const DeviceReport& device) override {
    if (status == Status::kConnected) {
      // CLOSE_PATHWAY is the seventh request of each connect. The simulator writes its answer
      // in the handler that records the request, so once that handler has run the answer is
      // in this side's socket.
      answers_out_ += device_.sim().WaitForRequests(7 * ++connects_, std::chrono::seconds(5));
      device_.Drain();
    }
    RecordingEvents::OnStatus(status, device);
  }
  // How many connects' answers to CLOSE_PATHWAY were out before their status 25 was taken.
  int AnswersOut() const { return answers_out_; }

 private:
  SimOnTestLoop& device_;
  size_t connects_ = 0;
  int answers_out_ = 0;
};

struct ClosingAnswer {
  const char* name;
  FaultKind kind;
  int64_t value;
};

class ClosingAnswerIsNotJudged : public ::testing::TestWithParam<ClosingAnswer> {};

// Status 25 ends the connect, and the connection is closed right after it; the answer to
// CLOSE_PATHWAY, whatever it says, must not turn the completed connect into an error.
TEST_P(ClosingAnswerIsNotJudged, ConnectEndsWith25Alone) {
  TempDir dir;
  SimOptions options;
  options.port = 0;
  options.out_dir = dir.File("device");
  options.faults.push_back({GetParam().kind, 13, 0, GetParam().value});
  SimOnTestLoop device(std::move(options));
  ASSERT_TRUE(device.sim().Start()) << device.sim().StartError();
  SlowOnConnected slow(device);
  IoThread io;
  UpdateEngine engine(io.Context(), slow, TestEngineOptions(kReplyTimeout));
  engine.Connect(ConnectJob(device.sim().Port()));
  ASSERT_TRUE(slow.WaitIdle());
  // A stray judgement of the answer would come before the next request is taken.
  engine.Connect(ConnectJob(device.sim().Port()));
  ASSERT_TRUE(slow.WaitIdle(2));
  EXPECT_EQ(slow.Statuses(), (std::vector<uint32_t>{25, 25}));
  EXPECT_EQ(slow.AnswersOut(), 2);
}

INSTANTIATE_TEST_SUITE_P(Faults, ClosingAnswerIsNotJudged,
                         ::testing::Values(ClosingAnswer{"Refused", FaultKind::kResult, -1},
                                           ClosingAnswer{"NotInteger", FaultKind::kBadFirstItem, 0},
                                           ClosingAnswer{"Illegal", FaultKind::kIllegal, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// One test per row, so that the test runner spreads the rows over the cores instead of
// waiting for one long matrix at the end of a run.
struct MatrixRow {
  const char* title;
  Row row;
};

void PrintTo(const MatrixRow& row, std::ostream* out) {
  *out << row.title << " / " << row.row.request;
}

std::vector<MatrixRow> RowsOf(const char* title, const std::vector<Row>& rows) {
  std::vector<MatrixRow> each;
  for (const Row& row : rows) each.push_back({title, row});
  return each;
}

std::string RowName(const ::testing::TestParamInfo<MatrixRow>& info) {
  std::string name;
  for (const char c : std::string_view(info.param.row.request)) {
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  }
  return name.empty() ? "Row" + std::to_string(info.index) : name;
}

class FaultMatrix : public ::testing::TestWithParam<MatrixRow> {};

TEST_P(FaultMatrix, EveryFaultOfTheRequest) { RunMatrix(GetParam().title, {GetParam().row}); }

INSTANTIATE_TEST_SUITE_P(ConnectSequence, FaultMatrix,
                         ::testing::ValuesIn(RowsOf("connect", kConnectRows)), RowName);
INSTANTIATE_TEST_SUITE_P(WholeBootUpdate, FaultMatrix,
                         ::testing::ValuesIn(RowsOf("update, whole", kWholeRows)), RowName);
INSTANTIATE_TEST_SUITE_P(PieceWiseProgramUpdate, FaultMatrix,
                         ::testing::ValuesIn(RowsOf("update, pieces", kPieceRows)), RowName);

}  // namespace
}  // namespace ostrel::support
