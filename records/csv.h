// Comma-separated values as RFC 4180 writes them, safe to open in a spreadsheet.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ostrel::records {

// One field: quoted when it holds a comma, a quote, a line break or a leading or trailing
// blank, quotes doubled. A field that a spreadsheet would take for a formula (beginning with
// =, +, -, @, a tab or a carriage return) gets a leading apostrophe, so that whatever bytes a
// device reports as its name are shown as text and never evaluated.
std::string CsvField(std::string_view text);
// The fields joined by commas, with CR LF at the end as RFC 4180 asks.
std::string CsvLine(const std::vector<std::string>& fields);

}  // namespace ostrel::records
