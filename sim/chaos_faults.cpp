// Drawing one connection's fault and turning it into the simulator's fault options.
#include "sim/chaos_faults.h"

#include <array>

#include "platform/joined_text.h"
#include "protocol/requests.h"
#include "sim/sim_options.h"

namespace ostrel {
namespace {

// SplitMix64: a few lines, and unlike the standard library's distributions the same numbers on
// every compiler, so that a seed names the same faults wherever it is replayed.
class Draws {
 public:
  // Device and connection are mixed separately, and differently, before they join the seed, so
  // device 1 on connection 2 does not simply repeat device 2 on connection 1. The same three
  // numbers give the same sequence each time.
  Draws(uint64_t seed, uint32_t device, uint32_t connection)
      : state_(seed ^ Mix(0x6465766963650000ULL + device) ^ Mix(~uint64_t{connection})) {}

  uint64_t Next() {
    state_ += 0x9E3779B97F4A7C15ULL;
    return Mix(state_);
  }
  // From `low` to `high`, both included.
  int64_t Between(int64_t low, int64_t high) {
    // Needs high >= low. Between(1, 2) has a span of 2, so the remainder is 0 or 1 and the result
    // 1 or 2.
    return low + static_cast<int64_t>(Next() % static_cast<uint64_t>(high - low + 1));
  }
  // From 0 up to, not including, 1.
  double Fraction() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

 private:
  static uint64_t Mix(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  uint64_t state_;
};

constexpr int64_t kMaxChaosTruncate = 24;
constexpr int64_t kMaxChaosExtraAcks = 4;
constexpr uint32_t kMaxChaosNth = 2;

// A row without a rule is a fault of the whole connection: it names no request and no occurrence,
// and its value goes to a simulator option of its own.
struct KindRow {
  ChaosKind kind;
  std::string_view name;
  std::optional<FaultKind> rule;  // faults that hit one request
  std::string_view option;        // its single-fault option
};

// DrawChaosFault picks a row by its index, so adding, removing or reordering rows changes which
// faults an existing seed gives.
constexpr std::array<KindRow, 12> kKinds{{
    {ChaosKind::kDelay, "delay", FaultKind::kDelay, "--delay"},
    {ChaosKind::kNoReply, "no reply to", FaultKind::kNoReply, "--no-reply"},
    {ChaosKind::kStall, "stall after frames", std::nullopt, "--stop-ack-after"},
    {ChaosKind::kDrop, "drop the connection on frame", std::nullopt, "--close-after-frames"},
    {ChaosKind::kRefusal, "refuse", FaultKind::kResult, "--result"},
    {ChaosKind::kJunkItem, "octets item first in the reply to", FaultKind::kBadFirstItem,
     "--bad-first-item"},
    {ChaosKind::kIllegal, "illegal-command frame for", FaultKind::kIllegal, "--illegal"},
    {ChaosKind::kTruncate, "cut the reply to", FaultKind::kTruncate, "--truncate"},
    {ChaosKind::kByteByByte, "byte-by-byte writes", std::nullopt, "--byte-by-byte"},
    {ChaosKind::kStrayBytes, "stray bytes before every reply", std::nullopt, "--garbage"},
    {ChaosKind::kEarlyReply, "early reply to", FaultKind::kEarlyReply, "--early-reply"},
    {ChaosKind::kExtraAcks, "extra acknowledgements", std::nullopt, "--extra-acks"},
}};

// Null for a kind without a row, which applying, describing and replaying a fault all take as
// nothing to do.
const KindRow* RowOf(ChaosKind kind) {
  for (const KindRow& row : kKinds) {
    if (row.kind == kind) return &row;
  }
  return nullptr;
}

std::string RequestName(uint16_t id) {
  const auto request = FindRequest(id);
  // An id missing from the request table is shown as its decimal number.
  return request ? std::string(request->name) : std::to_string(id);
}

// `nth` counts from the start of this connection, while the rule needs a count that includes the
// requests in `seen`. With 3 seen and nth 2 the result is 5; an id not in the map counts as 0.
uint32_t Occurrence(const ChaosFault& fault, const std::map<uint16_t, uint32_t>& seen) {
  const auto found = seen.find(fault.command_id);
  return (found == seen.end() ? 0 : found->second) + fault.nth;
}

}  // namespace

// The draws come in a fixed order: whether there is a fault, its kind, the request, the
// occurrence, then the value. Replaying a seed depends on that order, so an added or moved draw
// changes the faults after it.
ChaosFault DrawChaosFault(uint64_t seed, uint32_t device, uint32_t connection, double rate) {
  Draws draws(seed, device, connection);
  ChaosFault fault;
  // A fraction is below 1, so a rate of 1 always gives a fault and 0 never does. Written as a
  // negated "less than", it also gives none for a rate that is not a number.
  if (!(draws.Fraction() < rate)) {
    return fault;
  }
  fault.kind = kKinds[static_cast<size_t>(draws.Between(0, kKinds.size() - 1))].kind;
  // Drawn for every kind, even those that will not use it; the rows without a rule have it reset
  // below.
  fault.command_id = static_cast<uint16_t>(
      kRequestTable[static_cast<size_t>(draws.Between(0, kRequestTable.size() - 1))].id);
  fault.nth = static_cast<uint32_t>(draws.Between(1, kMaxChaosNth));
  switch (fault.kind) {
    case ChaosKind::kDelay:
      fault.value = draws.Between(0, kMaxChaosDelayMs);
      break;
    case ChaosKind::kStall:
    case ChaosKind::kDrop:
      fault.value = draws.Between(1, kMaxChaosFrames);
      break;
    case ChaosKind::kRefusal:
      // Any number but success, the unsigned forms of the documented refusals included.
      fault.value = static_cast<int32_t>(static_cast<uint32_t>(draws.Next()));
      // The low 32 bits are read as a signed number, so 0xFFFFFFFF comes out as -1. A drawn 0 is
      // turned into -1 as well.
      if (fault.value == 0) fault.value = -1;
      break;
    case ChaosKind::kTruncate:
      fault.value = draws.Between(0, kMaxChaosTruncate);
      break;
    case ChaosKind::kExtraAcks:
      fault.value = draws.Between(1, kMaxChaosExtraAcks);
      break;
    case ChaosKind::kEarlyReply:
      // The only request long enough to be answered before its end.
      fault.command_id = static_cast<uint16_t>(RequestId::REQ_WRITE_FIRMWARE);
      break;
    default:
      break;
  }
  // The kind was taken from the table, so its row exists and needs no null test. Resetting both
  // fields keeps an unused request out of the fault that is returned.
  if (!RowOf(fault.kind)->rule) {
    fault.command_id = 0;
    fault.nth = 1;
  }
  return fault;
}

void ApplyChaosFault(const ChaosFault& fault, const std::map<uint16_t, uint32_t>& seen,
                     SimOptions& options) {
  const KindRow* row = RowOf(fault.kind);
  if (row == nullptr) return;
  if (row->rule) {
    // Added to the rules already in the options; none are cleared. The value goes along for every
    // kind, also those for which none was drawn.
    options.faults.push_back({*row->rule, fault.command_id, Occurrence(fault, seen), fault.value});
    return;
  }
  // Stall, drop and extra acknowledgements draw small positive values, so the narrowing loses
  // nothing where the number is used.
  const auto frames = static_cast<uint32_t>(fault.value);
  switch (fault.kind) {
    case ChaosKind::kStall:
      options.stop_ack_after = frames;
      break;
    case ChaosKind::kDrop:
      options.close_after_frames = frames;
      break;
    case ChaosKind::kByteByByte:
      options.byte_by_byte = true;
      break;
    case ChaosKind::kStrayBytes:
      options.garbage = true;
      break;
    case ChaosKind::kExtraAcks:
      options.extra_acks = frames;
      break;
    default:
      break;
  }
}

std::string ChaosFaultText(const ChaosFault& fault) {
  const KindRow* row = RowOf(fault.kind);
  if (row == nullptr) return {};
  std::string text(row->name);
  if (row->rule) {
    // Shows the occurrence within this connection, as drawn. ChaosReplayOptions prints the total
    // instead, so the two numbers differ once `seen` holds that request.
    text += JoinText({" ", RequestName(fault.command_id), " #", std::to_string(fault.nth)});
  }
  switch (fault.kind) {
    case ChaosKind::kDelay:
      // Reads like "delay NAME #2 by 40 ms", where NAME is the request.
      return text + " by " + std::to_string(fault.value) + " ms";
    case ChaosKind::kRefusal:
      return text + " with result " + std::to_string(fault.value);
    case ChaosKind::kTruncate:
      return text + " " + std::to_string(fault.value) + " bytes";
    case ChaosKind::kStall:
    case ChaosKind::kDrop:
    case ChaosKind::kExtraAcks:
      return text + " " + std::to_string(fault.value);
    default:
      return text;
  }
}

// Gives the option that repeats this fault on its own. With 3 requests seen, nth 2 and a delay of
// 40 it is "--delay NAME@5=40".
std::string ChaosReplayOptions(const ChaosFault& fault, const std::map<uint16_t, uint32_t>& seen) {
  const KindRow* row = RowOf(fault.kind);
  if (row == nullptr) return {};
  std::string option(row->option);
  if (row->rule) {
    option += JoinText(
        {" ", RequestName(fault.command_id), "@", std::to_string(Occurrence(fault, seen))});
    // Only these three request faults draw a value; for the others the option ends after the
    // occurrence.
    if (fault.kind == ChaosKind::kDelay || fault.kind == ChaosKind::kRefusal ||
        fault.kind == ChaosKind::kTruncate) {
      option += JoinText({"=", std::to_string(fault.value)});
    }
    return option;
  }
  // These two are plain switches, so no number may follow them.
  if (fault.kind == ChaosKind::kByteByByte || fault.kind == ChaosKind::kStrayBytes) {
    return option;
  }
  // What remains takes a count after a space, as in "--stop-ack-after 7".
  return option + " " + std::to_string(fault.value);
}

}  // namespace ostrel
