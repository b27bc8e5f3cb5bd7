// The fleet window's table as the operator exports it: CSV with a header line, or JSON.
#include "records/table_export.h"

#include <nlohmann/json.hpp>

#include "records/csv.h"

namespace ostrel::records {

// Writes the table's rows, in the order given, as CSV under a header line or as one indented JSON
// document. Both forms carry the same nine fields in the same order, so a change to one needs the
// same change in the other. A missing address or status is an empty cell in CSV and null in JSON.
std::string TableCsv(const std::vector<TableRow>& rows) {
  std::string csv = CsvLine(
      {"device", "mac", "name", "version", "state", "checked", "percent", "status", "text"});
  for (const auto& row : rows) {
    // Cells are matched to the header by position alone.
    csv += CsvLine({row.device, row.mac, row.name, row.version, row.state,
                    row.checked ? "yes" : "no", std::to_string(row.percent),
                    row.status ? std::to_string(OutcomeNumber(*row.status)) : "", row.text});
  }
  return csv;
}

std::string TableJson(const std::vector<TableRow>& rows) {
  using json = nlohmann::ordered_json;
  json list = json::array();
  for (const auto& row : rows) {
    list.push_back({{"device", row.device},
                    {"mac", row.mac.empty() ? json(nullptr) : json(row.mac)},
                    {"name", row.name},
                    {"version", row.version},
                    {"state", row.state},
                    {"checked", row.checked},
                    {"percent", row.percent},
                    {"status", row.status ? json(OutcomeNumber(*row.status)) : json(nullptr)},
                    {"text", row.text}});
  }
  // ASCII escaping is off here, so names past ASCII stay readable in the file; invalid UTF-8 is
  // replaced where the default would throw.
  return json{{"rows", list}}.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace ostrel::records
