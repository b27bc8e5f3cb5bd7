// inspect's report as text for people.
#include "cli/inspect.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "cli/display_text.h"
#include "fleet/device_text.h"
#include "fleet/run_texts.h"

namespace ostrel::cli {

std::string FormatLibrary(const FirmwareLibrary& library) {
  std::ostringstream out;
  out << "library:  " << DisplayText(library.folder) << " (" << PartName(library.part)
      << " images)\n";
  size_t name_width = 4;
  std::vector<std::string> names;
  for (const auto& file : library.files) {
    names.push_back(DisplayText(file.name));
    name_width = std::max(name_width, names.back().size());
  }
  const auto cell = [](std::string text, size_t width) {
    text.resize(std::max(text.size(), width), ' ');
    return text;
  };
  out << cell("file", name_width) << "  " << cell("model", 8) << "  " << cell("version", 7) << "  "
      << cell("size", 8) << "  " << cell("sha256", 64) << "  given to\n";
  for (size_t i = 0; i < library.files.size(); ++i) {
    const LibraryFile& file = library.files[i];
    out << cell(names[i], name_width) << "  " << cell(file.model, 8) << "  "
        << cell(DisplayLatin1(WithoutTrailingBlanks(file.version)), 7) << "  "
        << cell(std::to_string(file.size), 8) << "  " << file.sha256 << "  "
        << (library.IsNewest(file) ? "every " + file.model + " (newest)" : "none (older)") << "\n";
  }
  if (library.files.empty()) out << "(no file of the library is accepted)\n";
  for (const auto& left : library.left_out) {
    out << "left out: " << DisplayText(left.name) << ": " << FileReasonWords(left.reason) << "\n";
  }
  return out.str();
}

std::string FormatInspectReport(const InspectReport& report) {
  std::ostringstream out;
  out << "file:     " << DisplayText(report.path) << "\n";
  out << "part:     " << PartName(report.part) << "\n";
  if (report.file_size) out << "size:     " << *report.file_size << " bytes\n";
  if (!report.accepted) {
    out << "accepted: no: " << FileReasonWords(report.refusal) << "\n";
    return out.str();
  }
  out << "accepted: yes, sent up to " << HexNumber(report.send_size_limit) << " bytes\n";
  out << "product:  " << DisplayLatin1(report.product) << "\n";
  out << "version:  " << DisplayLatin1(report.version) << "\n";
  for (const FileCause warning : report.warnings)
    out << "warning:  " << FileReasonWords(FileReason(warning)) << "\n";
  for (const auto& plan : report.plans) {
    out << "for " << plan.model << ": " << DescribePlan(plan) << "\n";
    out << "  piece  offset     length     packet bytes  frames\n";
    for (const auto& write : plan.writes) {
      char line[96];
      std::snprintf(line, sizeof line, "  %-5s  %-9s  %-9s  %12llu  %6llu\n",
                    write.number.empty() ? "-" : write.number.c_str(),
                    HexNumber(write.offset).c_str(), HexNumber(write.length).c_str(),
                    static_cast<unsigned long long>(write.packet_bytes),
                    static_cast<unsigned long long>(write.frames));
      out << line;
    }
    out << "  total  " << plan.packet_bytes << " packet bytes, " << plan.frames << " link frames, "
        << plan.link_frame_bytes << " bytes before SLIP escaping\n";
  }
  return out.str();
}

}  // namespace ostrel::cli
