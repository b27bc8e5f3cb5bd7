// Reading scripted faults from the command line and matching them against the request being
// answered.
#include "sim/fault_rules.h"

#include <limits>

#include "protocol/requests.h"
#include "sim/option_numbers.h"

namespace ostrel {
namespace {

// Ten minutes.
constexpr int64_t kMaxDelayMs = 600000;

// REQ or REQ@n.
bool ParseTarget(std::string_view text, FaultRule& rule) {
  const size_t at = text.find('@');
  if (at != std::string_view::npos) {
    // Counting starts at 1, so "@0" is refused: 0 is the stored mark for "every request", which a
    // text without '@' leaves in place.
    const auto occurrence =
        ParseOptionNumber(text.substr(at + 1), 1, std::numeric_limits<uint32_t>::max());
    if (!occurrence) {
      return false;
    }
    rule.occurrence = static_cast<uint32_t>(*occurrence);
    text = text.substr(0, at);
  }
  const auto id = ParseRequestName(text);
  if (!id) {
    return false;
  }
  rule.command_id = *id;
  return true;
}

// The N of REQ=N, in the range its kind takes.
std::optional<int64_t> ParseFaultValue(FaultKind kind, std::string_view text) {
  switch (kind) {
    case FaultKind::kResult: {
      // Accepted both as signed and as the unsigned form the device's documentation uses.
      const auto number = ParseOptionNumber(text, std::numeric_limits<int32_t>::min(),
                                            std::numeric_limits<uint32_t>::max());
      if (!number) return std::nullopt;
      // Both spellings end up as the same signed number: -1 and 4294967295 each become 0xFFFFFFFF
      // and then -1.
      return static_cast<int32_t>(static_cast<uint32_t>(*number));
    }
    case FaultKind::kDelay:
      return ParseOptionNumber(text, 0, kMaxDelayMs);
    default:
      return ParseOptionNumber(text, 0, std::numeric_limits<uint32_t>::max());
  }
}

}  // namespace

// Runs through all rules without stopping early, which is what lets a later one win: with REQ@2=5
// followed by REQ=7, the second request gets 7. A fault that takes no value is found as 0, so
// callers must test whether there is a result, not whether it is nonzero.
std::optional<int64_t> FindFault(const std::vector<FaultRule>& rules, FaultKind kind,
                                 uint16_t command_id, uint32_t occurrence) {
  std::optional<int64_t> found;
  for (const FaultRule& rule : rules) {
    if (rule.kind == kind && rule.command_id == command_id &&
        (rule.occurrence == 0 || rule.occurrence == occurrence)) {
      found = rule.value;
    }
  }
  return found;
}

std::optional<uint16_t> ParseRequestName(std::string_view text) {
  for (const RequestRow& request : kRequestTable) {
    if (request.name == text) {
      return static_cast<uint16_t>(request.id);
    }
  }
  const auto number = ParseOptionNumber(text);
  // The range is checked before the cast, as 65537 would otherwise wrap to 1 and could name
  // another request. A number in range must still belong to a known request.
  if (!number || *number < 0 || *number > 0xFFFF || !FindRequest(static_cast<uint16_t>(*number))) {
    return std::nullopt;
  }
  return static_cast<uint16_t>(*number);
}

std::optional<FaultRule> ParseFaultRule(FaultKind kind, std::string_view text) {
  FaultRule rule;
  rule.kind = kind;
  std::string_view target = text;
  // The other kinds take no value, so their whole text is the target and an "=N" after it is not
  // split off.
  if (kind == FaultKind::kResult || kind == FaultKind::kDelay || kind == FaultKind::kTruncate) {
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
      return std::nullopt;
    }
    target = text.substr(0, equals);
    const auto number = ParseFaultValue(kind, text.substr(equals + 1));
    if (!number) {
      return std::nullopt;
    }
    rule.value = *number;
  }
  if (!ParseTarget(target, rule)) {
    return std::nullopt;
  }
  return rule;
}

}  // namespace ostrel
