// An earlier run's --json record, read back to choose the devices of a re-run.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fleet/rerun.h"

namespace ostrel::cli {

struct RunRecordResult {
  std::vector<RecordedDevice> devices;  // in the order the record first names them
  std::string error;                    // empty when the record was read
  // What the record's run wrote, from its run line or its summary; nullopt when neither says.
  std::optional<RecordedFile> file;
  // Lines passed over because they name a device the record's run does not list, one note a
  // device.
  std::vector<std::string> notes;
};

// One JSON object a line, as --json writes them, handed over a line at a time, so that only
// what the devices need is held, however long the record. Lines that are no JSON object are
// passed over, so a record cut short by an interruption is still read; a device named wrongly
// is an error naming its line, as is a text with no event at all. The run's devices are those
// its run line lists; a record without one (the fleet window's reports, older records) lists
// them by the lines that name them.
class RunRecordReader {
 public:
  // `source` names the record in messages.
  explicit RunRecordReader(std::string source);
  ~RunRecordReader();
  RunRecordReader(const RunRecordReader&) = delete;
  RunRecordReader& operator=(const RunRecordReader&) = delete;

  // The next line, without its line end. False once the record is refused; Finish says why.
  bool Line(std::string_view line);
  RunRecordResult Finish() &&;

 private:
  class Events;
  std::unique_ptr<Events> events_;
  size_t line_ = 0;
  bool refused_ = false;
};

}  // namespace ostrel::cli
