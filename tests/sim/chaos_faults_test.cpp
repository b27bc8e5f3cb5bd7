// Chaos: the draw of one fault per connection, its replay options and its command line.
#include "sim/chaos_faults.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/requests.h"
#include "sim/sim_options.h"

namespace ostrel {
namespace {

constexpr uint16_t kWrite = static_cast<uint16_t>(RequestId::REQ_WRITE_FIRMWARE);
constexpr uint16_t kOpenPathway = static_cast<uint16_t>(RequestId::REQ_OPEN_PATHWAY);

// Request faults and connection-wide ones, as the fault options would set them.
struct ConnectionFaults {
  std::vector<FaultRule> rules;
  uint32_t close_after_frames = 0;
  uint32_t stop_ack_after = 0;
  uint32_t extra_acks = 0;
  bool byte_by_byte = false;
  bool garbage = false;
};

// The values are matched to the struct's members by position. Three neighbours are uint32_t, so a
// swapped pair would compile and compare the wrong faults.
ConnectionFaults FaultsOf(const SimOptions& options) {
  return {options.faults,     options.close_after_frames, options.stop_ack_after,
          options.extra_acks, options.byte_by_byte,       options.garbage};
}

// Compares the rules in order and field by field. A field added to FaultRule or ConnectionFaults
// has to be added here too, or a replay that differs in it would still count as equal.
bool SameFaults(const ConnectionFaults& a, const ConnectionFaults& b) {
  if (a.rules.size() != b.rules.size()) return false;
  for (size_t i = 0; i < a.rules.size(); ++i) {
    const FaultRule& x = a.rules[i];
    const FaultRule& y = b.rules[i];
    if (x.kind != y.kind || x.command_id != y.command_id || x.occurrence != y.occurrence ||
        x.value != y.value) {
      return false;
    }
  }
  return a.close_after_frames == b.close_after_frames && a.stop_ack_after == b.stop_ack_after &&
         a.extra_acks == b.extra_acks && a.byte_by_byte == b.byte_by_byte && a.garbage == b.garbage;
}

// Splits at white space and knows no quoting, which is enough as long as no replay option has a
// value with a space in it.
std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

TEST(DrawChaosFault, TheSameArgumentsGiveTheSameFaultsAndOthersOthers) {
  // Each (seed, device) pair's faults over its first connections, as one text.
  std::set<std::string> streams;
  size_t pairs = 0;
  // Includes both ends of the 64-bit range, so a seed cut to fewer bits or treated as signed is
  // likely to show up as a repeated stream.
  for (uint64_t seed : {0ULL, 1ULL, 0xFFFFFFFFFFFFFFFFULL}) {
    for (uint32_t device = 0; device < 8; ++device) {
      std::string stream;
      for (uint32_t connection = 1; connection <= 16; ++connection) {
        const ChaosFault fault = DrawChaosFault(seed, device, connection, 1.0);
        EXPECT_EQ(fault, DrawChaosFault(seed, device, connection, 1.0));
        stream += ChaosFaultText(fault) + ";";
      }
      streams.insert(stream);
      ++pairs;
    }
  }
  // Three seeds times eight devices make 24 streams, and the set keeps a repeated one once, so
  // equal sizes mean that no two pairs drew the same 16 faults.
  EXPECT_EQ(streams.size(), pairs);
  // Pinned, so that a seed noted in a log names the same faults on every machine and later.
  std::vector<std::string> first;
  for (uint32_t connection = 1; connection <= 4; ++connection) {
    first.push_back(ChaosFaultText(DrawChaosFault(1, 0, connection, 1.0)));
  }
  EXPECT_EQ(first,
            (std::vector<std::string>{"byte-by-byte writes", "early reply to REQ_WRITE_FIRMWARE #1",
                                      "stall after frames 55", "no reply to REQ_READ_VALUE2 #2"}));
}

// 50 devices with 400 connections make 20000 draws; at a rate of 0.3 about 6000 are faults, or
// about 500 for each of the twelve kinds. The seed is fixed, so the outcome is the same on each
// run and the tolerances cannot make it flaky.
TEST(DrawChaosFault, SpreadsOverEveryKindRequestAndRange) {
  constexpr uint32_t kDevices = 50;
  constexpr uint32_t kConnections = 400;
  constexpr double kRate = 0.3;
  std::map<ChaosKind, int> kinds;
  std::set<uint16_t> requests;
  std::set<uint32_t> nths;
  int faults = 0;
  for (uint32_t device = 0; device < kDevices; ++device) {
    for (uint32_t connection = 1; connection <= kConnections; ++connection) {
      const ChaosFault fault = DrawChaosFault(42, device, connection, kRate);
      if (fault.kind == ChaosKind::kNone) continue;
      ++faults;
      ++kinds[fault.kind];
      switch (fault.kind) {
        case ChaosKind::kDelay:
          EXPECT_GE(fault.value, 0);
          EXPECT_LE(fault.value, kMaxChaosDelayMs);
          break;
        case ChaosKind::kStall:
        case ChaosKind::kDrop:
          EXPECT_GE(fault.value, 1);
          EXPECT_LE(fault.value, kMaxChaosFrames);
          break;
        case ChaosKind::kRefusal:
          // Zero is the result of success, so a refusal carrying it would refuse nothing.
          EXPECT_NE(fault.value, 0);
          break;
        case ChaosKind::kEarlyReply:
          EXPECT_EQ(fault.command_id, kWrite);
          break;
        default:
          break;
      }
      // A command id of 0 marks a fault of the whole connection, such as a stall, which has no
      // request to count.
      if (fault.command_id != 0) {
        requests.insert(fault.command_id);
        nths.insert(fault.nth);
      }
    }
  }
  const int draws = static_cast<int>(kDevices * kConnections);
  // A deviation of 0.02 on 20000 draws allows 5600 to 6400 faults.
  EXPECT_NEAR(static_cast<double>(faults) / draws, kRate, 0.02);
  EXPECT_EQ(kinds.size(), 12u);
  for (const auto& [kind, count] : kinds) {
    // A twelfth of the faults each, give or take a quarter.
    EXPECT_NEAR(count, faults / 12, faults / 48) << ChaosFaultText({kind});
  }
  // Every request in the table must be drawn at least once, and the fault must hit either its
  // first or its second occurrence on the connection.
  EXPECT_EQ(requests.size(), kRequestTable.size());
  EXPECT_EQ(nths, (std::set<uint32_t>{1, 2}));
}

TEST(DrawChaosFault, RateZeroNeverAndRateOneAlways) {
  for (uint32_t connection = 1; connection <= 200; ++connection) {
    EXPECT_EQ(DrawChaosFault(3, 1, connection, 0.0).kind, ChaosKind::kNone);
    EXPECT_NE(DrawChaosFault(3, 1, connection, 1.0).kind, ChaosKind::kNone);
  }
}

// What the log's replay options set is exactly what the connection met.
TEST(ChaosReplayOptions, ParseBackToTheFaultTheConnectionMet) {
  const std::map<uint16_t, uint32_t> seen{{kOpenPathway, 3}, {kWrite, 7}};
  std::set<ChaosKind> checked;
  for (uint32_t connection = 1; connection <= 300; ++connection) {
    const ChaosFault fault = DrawChaosFault(11, 2, connection, 1.0);
    SimOptions met;
    ApplyChaosFault(fault, seen, met);
    const std::string replay = ChaosReplayOptions(fault, seen);
    const std::vector<std::string> words = Words(replay);
    const std::vector<std::string_view> args(words.begin(), words.end());
    const ParsedCommandLine parsed = ParseCommandLine(args);
    ASSERT_TRUE(parsed.options) << replay << ": " << parsed.error;
    EXPECT_TRUE(SameFaults(FaultsOf(*parsed.options), FaultsOf(met))) << replay;
    checked.insert(fault.kind);
  }
  EXPECT_EQ(checked.size(), 12u);
}

TEST(ChaosReplayOptions, CountRequestsFromWhatTheDeviceHadSeen) {
  const ChaosFault fault{ChaosKind::kDelay, kWrite, 2, 800};
  EXPECT_EQ(ChaosReplayOptions(fault, {}), "--delay REQ_WRITE_FIRMWARE@2=800");
  // Five writes seen before plus the second on this connection give occurrence 7.
  EXPECT_EQ(ChaosReplayOptions(fault, {{kWrite, 5}}), "--delay REQ_WRITE_FIRMWARE@7=800");
  EXPECT_EQ(ChaosFaultText(fault), "delay REQ_WRITE_FIRMWARE #2 by 800 ms");
  // A stall belongs to the connection, so its option names no request and only the frame count is
  // passed on.
  EXPECT_EQ(ChaosReplayOptions({ChaosKind::kStall, 0, 1, 9}, {}), "--stop-ack-after 9");
  EXPECT_EQ(ChaosReplayOptions({ChaosKind::kStrayBytes}, {}), "--garbage");
  EXPECT_EQ(ChaosFaultText({}), "");
}

TEST(ParseChaos, EveryDeviceDrawsByItsPlaceAndFaultyLimitsIt) {
  const std::vector<std::string_view> args{"--listen", "127.0.0.1:0", "--devices",    "3",
                                           "--chaos",  "99",          "--chaos-rate", "0.5"};
  const ParsedCommandLine parsed = ParseCommandLine(args);
  ASSERT_EQ(parsed.devices.size(), 3u) << parsed.error;
  for (uint32_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(parsed.devices[i].chaos);
    EXPECT_EQ(parsed.devices[i].chaos->seed, 99u);
    EXPECT_EQ(parsed.devices[i].chaos->rate, 0.5);
    // All three share one seed; their place in the list is what makes their faults differ.
    EXPECT_EQ(parsed.devices[i].chaos->device, i);
    EXPECT_TRUE(parsed.devices[i].chaos->report);
  }
  // Two devices from port 40000 on take 40000 and 40001, so the --faulty address names the second
  // and leaves the first without chaos.
  const std::vector<std::string_view> limited{"--listen", "127.0.0.1:40000", "--devices",
                                              "2",        "--chaos",         "1",
                                              "--faulty", "127.0.0.1:40001"};
  const ParsedCommandLine some = ParseCommandLine(limited);
  ASSERT_EQ(some.devices.size(), 2u) << some.error;
  EXPECT_FALSE(some.devices[0].chaos);
  ASSERT_TRUE(some.devices[1].chaos);
  EXPECT_EQ(some.devices[1].chaos->rate, kDefaultChaosRate);
}

TEST(ParseChaos, RefusesBadValues) {
  // Besides values out of range, the list has some that a simple check lets through: nan is
  // neither below 0 nor above 1, 0.3x starts with a valid number, and some standard conversions to
  // an unsigned number accept -1 and wrap it.
  const std::vector<std::vector<std::string_view>> cases{
      {"--chaos-rate", "0.2"},  // without a seed
      {"--chaos", "1", "--chaos-rate", "1.5"},
      {"--chaos", "1", "--chaos-rate", "-0.1"},
      {"--chaos", "1", "--chaos-rate", "nan"},
      {"--chaos", "1", "--chaos-rate", "0.3x"},
      {"--chaos", "1", "--chaos-rate", ""},
      {"--chaos", "-1"},
      {"--chaos", "seed"},
      {"--chaos"},
  };
  for (const auto& args : cases) {
    const ParsedCommandLine parsed = ParseCommandLine(args);
    EXPECT_FALSE(parsed.options) << args.back();
    EXPECT_FALSE(parsed.error.empty()) << args.back();
  }
  EXPECT_NE(UsageText().find("--chaos-rate R"), std::string::npos);
  EXPECT_NE(UsageText().find("--chaos SEED"), std::string::npos);
}

}  // namespace
}  // namespace ostrel
