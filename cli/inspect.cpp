// What the image rules say about a firmware file, and what an update with it would send.
#include "cli/inspect.h"

#include <cstdio>
#include <sstream>

#include "image/device_models.h"
#include "image/firmware_image.h"
#include "image/piece_layout.h"
#include "image/raw_file.h"
#include "protocol/firmware_transfer.h"
#include "protocol/link_frame.h"
#include "protocol/packet.h"
#include "ui/status/status_table.h"

namespace ostrel::cli {
namespace {

// A layout has six rows at most; the bound only guards against a layout that never ends.
constexpr int kMaxPieces = 16;

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// A piece's number follows the part command text, as the write request carries it.
PlannedWrite PlanWrite(uint8_t part, std::string number, uint32_t offset, uint32_t length) {
  PlannedWrite write{std::move(number), offset, length, 0, 0};
  const auto texts = TextsOfPart(part);
  const size_t command_length = texts ? texts->command.size() : 0;
  write.packet_bytes = WritePacketBytes(command_length + write.number.size(), length);
  write.frames = (write.packet_bytes + kMaxPiece - 1) / kMaxPiece;
  return write;
}

// Every size the image rules accept, found by asking them, so that the list in a refusal
// never drifts from the rules themselves.
std::string AcceptedSizes(uint8_t part) {
  std::string sizes;
  constexpr uint64_t kStep = 0x10000;
  for (uint64_t size = kStep; size <= 0x1000000; size += kStep) {
    if (SendSizeLimitFor(size, part)) sizes += (sizes.empty() ? "" : ", ") + Hex(size);
  }
  return sizes;
}

}  // namespace

const char* PartName(uint8_t part) {
  switch (part) {
    case kPartBoot:
      return "boot";
    case kPartProgram:
      return "program";
    case kPartFont:
      return "font";
    default:
      return "unknown";
  }
}

uint64_t WritePacketBytes(uint64_t command_length, uint64_t image_length) {
  return kPacketOverhead + kItemHeader + command_length + kItemHeader + image_length;
}

std::optional<TransferPlan> PlanTransfer(const std::string& path, uint8_t part,
                                         uint32_t send_size_limit,
                                         const std::optional<std::string>& device_name) {
  const auto file = RawFile::Open(path);
  if (!file) return std::nullopt;
  TransferPlan plan;
  plan.model = device_name.value_or("");
  const PieceDecision decision = DecidePieces(path, part, device_name, send_size_limit);
  plan.pieces = decision.pieces;
  plan.image_length = ImageLength(file->size(), decision.send_size_limit);
  if (plan.pieces) {
    int16_t state = 0;
    for (int i = 0; i < kMaxPieces; ++i) {
      const auto piece = NextPiece(state, plan.image_length, device_name);
      if (!piece) break;
      plan.writes.push_back(
          PlanWrite(part, std::string(piece->number, 2), piece->offset, piece->length));
      if (piece->last) break;
      state = piece->next_state;
    }
  } else {
    plan.writes.push_back(PlanWrite(part, "", 0, plan.image_length));
  }
  for (const auto& write : plan.writes) {
    plan.packet_bytes += write.packet_bytes;
    plan.frames += write.frames;
  }
  plan.link_frame_bytes = plan.packet_bytes + plan.frames * kLinkFrameOverhead;
  return plan;
}

InspectReport InspectFirmware(const std::string& path, uint8_t part) {
  InspectReport report;
  report.path = path;
  report.part = part;
  const auto file = RawFile::Open(path);
  if (!file) {
    report.reason = "the file cannot be opened";
    return report;
  }
  report.file_size = file->size();
  if (!SendSizeLimitFor(file->size(), part)) {
    report.reason = "the size is not an accepted image size (" + AcceptedSizes(part) + ")";
    return report;
  }
  const auto info = InspectImageFile(path, part);
  if (!info) {
    report.reason = "the file cannot be read";
    return report;
  }
  report.accepted = true;
  report.product = info->product_name;
  report.version = info->version_text;
  report.send_size_limit = info->send_size_limit;
  for (const DeviceModel& model : kDeviceModels) {
    if (!model.accepted_for_update) continue;
    if (auto plan = PlanTransfer(path, part, info->send_size_limit, std::string(model.name))) {
      report.plans.push_back(std::move(*plan));
    }
  }
  return report;
}

std::string DescribePlan(const TransferPlan& plan) {
  std::string text = std::to_string(plan.image_length) + " image bytes in " +
                     std::to_string(plan.frames) + " link frames (" +
                     std::to_string(plan.link_frame_bytes) + " bytes), ";
  text += plan.pieces ? std::to_string(plan.writes.size()) + " pieces" : "one request";
  return text;
}

std::string FormatInspectReport(const InspectReport& report) {
  std::ostringstream out;
  out << "file:     " << report.path << "\n";
  out << "part:     " << PartName(report.part) << "\n";
  if (report.file_size) out << "size:     " << *report.file_size << " bytes\n";
  if (!report.accepted) {
    out << "accepted: no: " << report.reason << "\n";
    return out.str();
  }
  out << "accepted: yes, sent up to " << Hex(report.send_size_limit) << " bytes\n";
  out << "product:  " << report.product << "\n";
  out << "version:  " << report.version << "\n";
  for (const auto& plan : report.plans) {
    out << "for " << plan.model << ": " << DescribePlan(plan) << "\n";
    out << "  piece  offset     length     packet bytes  frames\n";
    for (const auto& write : plan.writes) {
      char line[96];
      std::snprintf(line, sizeof line, "  %-5s  %-9s  %-9s  %12llu  %6llu\n",
                    write.number.empty() ? "-" : write.number.c_str(), Hex(write.offset).c_str(),
                    Hex(write.length).c_str(), static_cast<unsigned long long>(write.packet_bytes),
                    static_cast<unsigned long long>(write.frames));
      out << line;
    }
    out << "  total  " << plan.packet_bytes << " packet bytes, " << plan.frames << " link frames, "
        << plan.link_frame_bytes << " bytes before SLIP escaping\n";
  }
  return out.str();
}

}  // namespace ostrel::cli
