// Judges the input as a reply packet to every command id and as a received wire frame, raw and
// wrapped, for several value-2 lengths: no read outside the input, and every verdict keeps to
// the rules whatever the bytes say.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "link/slip.h"
#include "protocol/link_frame.h"
#include "protocol/reply_interpreter.h"

namespace {

constexpr size_t kIdAt = 1;
constexpr size_t kFirstTagAt = 14;
constexpr size_t kResultAt = 15;
constexpr size_t kWholeFirstItem = 19;
constexpr size_t kSecondContentAt = 24;
constexpr uint8_t kIntegerItemTag = 4;
constexpr uint8_t kValue2Id = 22;

void Require(bool holds) {
  if (!holds) std::abort();
}

bool Same(const ostrel::ReplyVerdict& a, const ostrel::ReplyVerdict& b) {
  return a.close == b.close && a.status == b.status && a.go_on == b.go_on &&
         a.run_step == b.run_step && a.device_name == b.device_name &&
         a.device_version == b.device_version && a.value2 == b.value2;
}

bool Accepted(const ostrel::ReplyVerdict& verdict) { return Same(verdict, {}); }

// The rules every verdict on a reply packet keeps.
void CheckReply(std::span<const uint8_t> reply, uint8_t value2_length) {
  const ostrel::ReplyVerdict verdict = ostrel::InterpretReply(reply, value2_length);
  Require(verdict.run_step);
  // The connection is given up only together with the end of the sequence.
  Require(!verdict.close || !verdict.go_on);
  for (const auto* text : {&verdict.device_name, &verdict.device_version}) {
    if (*text) {
      Require((*text)->size() <= reply.size());
      Require((*text)->find('\0') == std::string::npos);
    }
  }
  const bool judged = reply.size() >= kWholeFirstItem && reply[kFirstTagAt] == kIntegerItemTag;
  if (!judged) {
    // Status 27 and stop, but the connection stays and nothing is learnt.
    ostrel::ReplyVerdict refused;
    refused.status = ostrel::Status::kNotIntegerItem;
    refused.go_on = false;
    Require(Same(verdict, refused));
    return;
  }
  const uint8_t id = reply[kIdAt];
  const bool failed = (reply[kResultAt] & 0x80) != 0;
  if (id == 0 || id > kValue2Id) {
    Require(Accepted(verdict));  // ids beyond the request set are passed over
    return;
  }
  // A failing answer out of turn closes, without a status of its own.
  const bool out_of_turn = id == 3 || id == 7 || (id >= 10 && id <= 21 && id != 13);
  if (out_of_turn) {
    Require(failed ? verdict.close && !verdict.status : Accepted(verdict));
  }
  if (id == kValue2Id) {
    // The one tolerated failure; otherwise exactly n + 1 bytes, zero where the reply ends.
    Require(verdict.go_on && !verdict.close);
    Require(failed == verdict.status.has_value() && failed != verdict.value2.has_value());
    if (verdict.value2) {
      Require(verdict.value2->size() == size_t{value2_length} + 1);
      for (size_t i = 0; i < verdict.value2->size(); ++i) {
        const size_t at = kSecondContentAt + i;
        Require((*verdict.value2)[i] == (at < reply.size() ? reply[at] : 0));
      }
    }
  } else {
    Require(!verdict.value2);
    // Every other request's failure is fatal.
    Require(failed == verdict.close);
  }
}

// A wire frame: the two odd frames run no step; any other verdict is that of its packet.
void CheckFrame(std::span<const uint8_t> wire, uint8_t value2_length) {
  const ostrel::ReplyVerdict verdict = ostrel::JudgeFrame(wire, value2_length);
  constexpr std::array<uint8_t, 4> kIllegal{0xC0, 0x00, 0x00, 0xC0};
  if (std::ranges::equal(wire, kIllegal) || wire.size() <= 2) {
    Require(!verdict.run_step && verdict.go_on && !verdict.close && verdict.status);
    return;
  }
  const auto packet = ostrel::UnwrapFrame(wire);
  if (!packet || packet->empty()) {
    Require(Accepted(verdict));
    return;
  }
  Require(Same(verdict, ostrel::InterpretReply(*packet, value2_length)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every id a request has, the ids around them, and the highest.
  static constexpr auto kIds = [] {
    std::array<uint8_t, 26> ids{};
    for (uint8_t i = 0; i < 25; ++i) {
      ids[i] = i;
    }
    ids[25] = 0xFF;
    return ids;
  }();
  const std::array<uint8_t, 4> value2_lengths{0, 29, 255, size > 0 ? data[size - 1] : uint8_t{7}};

  // Exact-size copies on the heap, so a read of one byte too many is caught.
  std::vector<uint8_t> reply(data, data + size);
  for (const uint8_t value2_length : value2_lengths) {
    CheckFrame(reply, value2_length);
  }
  for (const uint8_t id : kIds) {
    if (reply.size() > kIdAt) {
      reply[kIdAt] = id;
    }
    for (const uint8_t value2_length : value2_lengths) {
      CheckReply(reply, value2_length);
    }
    if (reply.empty() || reply.size() > ostrel::kMaxPiece) continue;
    // The same packet as a device sends it, through the whole receive path.
    ostrel::LinkFrameFields fields;
    fields.packet_length = static_cast<uint32_t>(reply.size());
    const auto wire = ostrel::SlipEncode(ostrel::BuildLinkFrame(fields, reply));
    Require(wire.has_value());
    const ostrel::ReplyVerdict verdict = ostrel::JudgeFrame(*wire, value2_lengths[1]);
    Require(Same(verdict, ostrel::InterpretReply(reply, value2_lengths[1])));
  }
  return 0;
}
