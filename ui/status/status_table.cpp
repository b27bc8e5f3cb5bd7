// Status-code lookups, the device-model check and the dialog's reaction to a status code.
#include "ui/status/status_table.h"

#include <algorithm>

#include "image/device_models.h"

namespace ostrel {

std::optional<std::string_view> StatusText(uint32_t code, Language language) {
  const auto entry = std::find_if(kStatusTable.begin(), kStatusTable.end(),
                                  [code](const StatusEntry& e) { return e.code == code; });
  if (entry == kStatusTable.end()) {
    return std::nullopt;
  }
  return TextIn(entry->text, language);
}

bool DeviceMatches(int ignored_model, const std::optional<std::string>& device_name) {
  if (ignored_model != 0) {
    return true;
  }
  const std::string_view name = device_name ? std::string_view(*device_name) : std::string_view();
  return AcceptedForUpdate(name);
}

StatusReaction ReactToStatus(uint32_t code, bool saved_select_state, int ignored_model,
                             const std::optional<std::string>& device_name,
                             const std::optional<std::string>& device_version, Language language) {
  StatusReaction reaction;
  // 64 only says a wake-up found no frame; the operator must not notice it at all.
  if (code == kStatusNoFrameQueued) {
    return reaction;
  }
  reaction.select_enabled = saved_select_state;
  reaction.connect_enabled = true;

  if (code != kStatusConnectionResult) {
    reaction.status_text = StatusText(code, language);
    return reaction;
  }

  const bool matches = DeviceMatches(ignored_model, device_name);
  if (matches) {
    reaction.update_enabled = true;
  }
  reaction.zero_value2_last_byte = true;
  reaction.status_text = TextIn(matches ? kConnectionCompletedText : kMismatchText, language);
  // The operator sees what the device reported even when it is refused.
  reaction.device_product = device_name.value_or(std::string());
  reaction.device_version = device_version.value_or(std::string());
  return reaction;
}

}  // namespace ostrel
