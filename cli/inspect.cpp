// inspect's report as text for people.
#include "cli/inspect.h"

#include <cstdio>
#include <sstream>

#include "cli/display_text.h"

namespace ostrel::cli {
std::string FormatInspectReport(const InspectReport& report) {
  std::ostringstream out;
  out << "file:     " << DisplayText(report.path) << "\n";
  out << "part:     " << PartName(report.part) << "\n";
  if (report.file_size) out << "size:     " << *report.file_size << " bytes\n";
  if (!report.accepted) {
    out << "accepted: no: " << report.reason << "\n";
    return out.str();
  }
  out << "accepted: yes, sent up to " << HexNumber(report.send_size_limit) << " bytes\n";
  out << "product:  " << DisplayLatin1(report.product) << "\n";
  out << "version:  " << DisplayLatin1(report.version) << "\n";
  for (const auto& warning : report.warnings) out << "warning:  " << warning << "\n";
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
