// The fleet window's table as the operator exports it: CSV with a header line, or JSON.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "fleet/result_status.h"

namespace ostrel::records {

// One row as the table shows it; texts in UTF-8 (device texts already converted).
struct TableRow {
  std::string device;  // "ADDR:PORT"
  std::string mac;     // the row's own hardware address, empty for the settings' one
  std::string name;
  std::string version;
  std::string state;  // an English key: "current", "older", "updated", "failed", ...
  bool checked = false;
  int percent = 0;
  std::optional<ResultStatus> status;  // what ended its last run
  std::string text;                    // its text, in English
};

// Columns device, mac, name, version, state, checked, percent, status, text.
std::string TableCsv(const std::vector<TableRow>& rows);
// {"rows": [{"device": …, "mac": …, …}, …]} with the same fields; status null when none.
std::string TableJson(const std::vector<TableRow>& rows);

}  // namespace ostrel::records
