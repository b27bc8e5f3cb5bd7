// Scripted device faults: which request they hit and how the simulator misbehaves.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ostrel {

enum class FaultKind {
  kResult,        // value: the result number sent
  kDelay,         // value: milliseconds before the reply
  kNoReply,       // frames are still acknowledged
  kBadFirstItem,  // the result goes out in an octets item
  kIllegal,       // the reply is the illegal-command frame
  kTruncate,      // value: bytes of the reply packet kept
  kEarlyReply,    // a multi-frame request is answered as soon as its first frame is in
};

struct FaultRule {
  FaultKind kind = FaultKind::kResult;
  uint16_t command_id = 0;
  uint32_t occurrence = 0;  // 0 hits every request with this id; n only the n-th
  int64_t value = 0;
};

// The value of the last rule of this kind that hits the `occurrence`-th request (counted
// from 1) with this id; rules given later override earlier ones.
std::optional<int64_t> FindFault(const std::vector<FaultRule>& rules, FaultKind kind,
                                 uint16_t command_id, uint32_t occurrence);

// A request name such as REQ_WRITE_FIRMWARE or its number (decimal or 0x hex).
std::optional<uint16_t> ParseRequestName(std::string_view text);
// A fault option's value: REQ or REQ@n, with =N after it for a result, a delay or a
// truncation; nullopt when any part is not what the kind takes.
std::optional<FaultRule> ParseFaultRule(FaultKind kind, std::string_view text);

}  // namespace ostrel
