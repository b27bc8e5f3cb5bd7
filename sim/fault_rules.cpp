// Matching scripted faults against the request being answered.
#include "sim/fault_rules.h"

namespace ostrel {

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

}  // namespace ostrel
