// The --json event stream: one object a line, each with "event" and "device".
#include "records/json_events.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace ostrel::records {
namespace {

// Ordered, so that "event" and "device" lead every line where a person reads them.
using json = nlohmann::ordered_json;

json Event(std::string_view name, std::string_view device) {
  return json{{"event", name}, {"device", device}};
}

// Replacement instead of an exception: a stray byte in a status text must never end the run.
std::string Line(const json& object) {
  return object.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

std::string Latin1ToUtf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      text += c;
    } else {
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

std::string HexBytes(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

std::string StatusEvent(std::string_view device, uint32_t code, std::string_view text) {
  auto event = Event("status", device);
  event["code"] = code;
  event["text"] = text;
  return Line(event);
}

std::string ProgressEvent(std::string_view device, int percent, uint64_t bytes,
                          uint64_t bytes_total) {
  auto event = Event("progress", device);
  event["percent"] = percent;
  event["bytes"] = bytes;
  event["bytes_total"] = bytes_total;
  return Line(event);
}

std::string IdentifiedEvent(std::string_view device, std::string_view name,
                            std::string_view version, std::span<const uint8_t> value2) {
  auto event = Event("identified", device);
  event["name"] = Latin1ToUtf8(name);
  event["version"] = Latin1ToUtf8(version);
  event["value2"] = HexBytes(value2);
  return Line(event);
}

std::string SkippedEvent(std::string_view device, std::string_view reason) {
  auto event = Event("skipped", device);
  event["reason"] = reason;
  return Line(event);
}

std::string ResultEvent(std::string_view device, bool ok, int status, std::string_view text,
                        double seconds) {
  auto event = Event("result", device);
  event["ok"] = ok;
  event["status"] = status;
  event["text"] = text;
  // Milliseconds are as fine as a person or a script needs.
  event["seconds"] = std::round(seconds * 1000.0) / 1000.0;
  return Line(event);
}

std::string SummaryEvent(int ok, int failed, int skipped, const std::optional<RunFile>& file) {
  json event{{"event", "summary"}, {"device", nullptr}};
  event["ok"] = ok;
  event["failed"] = failed;
  event["skipped"] = skipped;
  event["part"] = file ? json(PartName(file->part)) : json(nullptr);
  event["file"] = file ? json(file->path) : json(nullptr);
  event["size"] = file ? json(file->size) : json(nullptr);
  event["version"] = file ? json(Latin1ToUtf8(file->version)) : json(nullptr);
  event["sha256"] = file ? json(file->sha256) : json(nullptr);
  return Line(event);
}

std::string InspectedEvent(const InspectReport& report) {
  json event{{"event", "inspected"}, {"device", nullptr}};
  event["file"] = report.path;
  event["part"] = PartName(report.part);
  event["size"] = report.file_size ? json(*report.file_size) : json(nullptr);
  event["accepted"] = report.accepted;
  event["reason"] = report.reason;
  event["product"] = Latin1ToUtf8(report.product);
  event["version"] = Latin1ToUtf8(report.version);
  json plans = json::array();
  for (const auto& plan : report.plans) {
    json writes = json::array();
    for (const auto& write : plan.writes) {
      writes.push_back({{"piece", write.number},
                        {"offset", write.offset},
                        {"length", write.length},
                        {"packet_bytes", write.packet_bytes},
                        {"frames", write.frames}});
    }
    plans.push_back({{"model", plan.model},
                     {"image_bytes", plan.image_length},
                     {"writes", writes},
                     {"packet_bytes", plan.packet_bytes},
                     {"frames", plan.frames},
                     {"link_frame_bytes", plan.link_frame_bytes}});
  }
  event["plans"] = plans;
  return Line(event);
}

}  // namespace ostrel::records
