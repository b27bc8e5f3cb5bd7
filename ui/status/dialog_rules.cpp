// The dialog's reaction to a status code.
#include "ui/status/dialog_rules.h"

#include "image/device_models.h"

namespace ostrel {

StatusReaction ReactToStatus(uint32_t code, bool saved_select_state, bool ignored_model,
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
