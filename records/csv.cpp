// Comma-separated values as RFC 4180 writes them, safe to open in a spreadsheet.
#include "records/csv.h"

namespace ostrel::records {

std::string CsvField(std::string_view text) {
  std::string field;
  // The apostrophe goes in before the quoting test, so it ends up inside the quotes: =1,2 becomes
  // "'=1,2".
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
    field += '\'';
  }
  field += text;
  // The emptiness test guards front and back; an empty text comes out as an empty, unquoted field.
  const bool quote = field.find_first_of(",\"\r\n") != std::string::npos ||
                     (!field.empty() && (field.front() == ' ' || field.back() == ' '));
  if (!quote) return field;
  std::string quoted = "\"";
  for (const char c : field) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  quoted += '"';
  return quoted;
}

std::string CsvLine(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    // A comma goes before each field but the first, so an empty list gives just the line end.
    if (i > 0) line += ',';
    line += CsvField(fields[i]);
  }
  line += "\r\n";
  return line;
}

}  // namespace ostrel::records
