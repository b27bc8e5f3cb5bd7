// The run's own outcomes beside the device's statuses, and the text shown for either.
#pragma once

#include <string>

#include "fleet/result_status.h"
#include "status/status_texts.h"

namespace ostrel {

// The operator's text for a status or one of the run's own outcomes, on one line, also for the
// statuses the dialog shows no text for; empty for none.
std::string OutcomeText(ResultStatus status, Language language);

}  // namespace ostrel
