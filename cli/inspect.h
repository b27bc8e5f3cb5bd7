// What the image rules say about a firmware file, and what an update with it would send.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::cli {

// One write request: the whole image, or one piece of it.
struct PlannedWrite {
  std::string number;  // the piece number appended to the part command; empty for a whole image
  uint32_t offset = 0;
  uint32_t length = 0;
  uint64_t packet_bytes = 0;
  uint64_t frames = 0;  // link frames of at most 1024 packet bytes each
};

// What goes out for one device model: the image in one request or in pieces.
struct TransferPlan {
  std::string model;
  bool pieces = false;
  uint32_t image_length = 0;
  std::vector<PlannedWrite> writes;
  uint64_t packet_bytes = 0;
  uint64_t frames = 0;
  uint64_t link_frame_bytes = 0;  // packets plus each frame's header and checksum, before SLIP
};

struct InspectReport {
  std::string path;
  uint8_t part = 1;
  std::optional<uint64_t> file_size;  // absent when the file cannot be opened
  bool accepted = false;
  std::string reason;  // why not, when not accepted
  std::string product;
  std::string version;
  uint32_t send_size_limit = 0;
  std::vector<TransferPlan> plans;  // one per supported model
};

// The packet of one write request: header and checksums, the part command item, the image item.
uint64_t WritePacketBytes(uint64_t command_length, uint64_t image_length);

InspectReport InspectFirmware(const std::string& path, uint8_t part);
// The plan for a device that reported `device_name` (absent: none reported); nullopt when
// the file no longer opens.
std::optional<TransferPlan> PlanTransfer(const std::string& path, uint8_t part,
                                         uint32_t send_size_limit,
                                         const std::optional<std::string>& device_name);
// "3207184 bytes in 3139 frames, 4 pieces" and the like, for a line of output.
std::string DescribePlan(const TransferPlan& plan);
std::string FormatInspectReport(const InspectReport& report);
const char* PartName(uint8_t part);

}  // namespace ostrel::cli
