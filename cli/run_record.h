// An earlier run's --json record, read back to choose the devices of a re-run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fleet/rerun.h"

namespace ostrel::cli {

struct RunRecordResult {
  std::vector<RecordedDevice> devices;  // in the order the record first names them
  std::string error;                    // empty when the record was read
};

// One JSON object a line, as --json writes them. Lines that are no JSON object are passed
// over, so a record cut short by an interruption is still read; a device named wrongly is an
// error naming its line, as is a text with no event at all.
RunRecordResult ReadRunRecord(std::string_view text, std::string_view source);

}  // namespace ostrel::cli
