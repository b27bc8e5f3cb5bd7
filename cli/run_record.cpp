// An earlier run's --json record, read back to choose the devices of a re-run.
#include "cli/run_record.h"

#include <map>
#include <nlohmann/json.hpp>

#include "fleet/device_result.h"

namespace ostrel::cli {
namespace {

using nlohmann::json;

// A field of the type wanted, or the fallback: a record is outside text, and a field of
// another type must not end the program.
std::string TextField(const json& event, const char* key) {
  const auto found = event.find(key);
  return found != event.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool TrueField(const json& event, const char* key) {
  const auto found = event.find(key);
  return found != event.end() && found->is_boolean() && found->get<bool>();
}

json AnyField(const json& event, const char* key) {
  const auto found = event.find(key);
  return found != event.end() ? *found : json();
}

class Reader {
 public:
  explicit Reader(std::string_view source) : source_(source) {}

  // False when the line names a device wrongly.
  bool Take(const json& event, size_t line) {
    if (!event.is_object() || !event.contains("event") || !event["event"].is_string()) {
      return true;
    }
    events_ = true;
    const std::string name = event["event"];
    const json devices = AnyField(event, "devices");
    if (name == "run" && devices.is_array()) {
      for (const json& device : devices) {
        if (!device.is_object() || !Known(AnyField(device, "device"), line)) return false;
        if (!TakeHardwareAddress(device, line)) return false;
      }
      return true;
    }
    const json label = AnyField(event, "device");
    if (label.is_null()) return true;
    RecordedDevice* device = Known(label, line);
    if (device == nullptr) return false;
    if (name == "result") {
      device->end = TrueField(event, "ok") ? RecordedEnd::kCompleted : RecordedEnd::kFailed;
      device->left_in_update_mode = TrueField(event, "left_in_update_mode");
    } else if (name == "skipped") {
      device->end = Current(event) ? RecordedEnd::kSkippedCurrent : RecordedEnd::kSkippedOther;
    }
    return true;
  }

  bool SawEvents() const { return events_; }
  std::vector<RecordedDevice> Devices() && { return std::move(devices_); }
  const std::string& Error() const { return error_; }

 private:
  // Records written before skipped events carried a cause said so in the reason only.
  static bool Current(const json& event) {
    const std::string cause = TextField(event, "cause");
    if (!cause.empty()) return SkipCauseNamed(cause) == SkipCause::kAlreadyCurrent;
    return TextField(event, "reason").starts_with("already runs");
  }

  RecordedDevice* Known(const json& label, size_t line) {
    if (!label.is_string()) return Refuse(line, "an event names no device");
    const std::string text = label;
    if (const auto found = index_.find(text); found != index_.end()) {
      return &devices_[found->second];
    }
    auto parsed = ParseDeviceAddressPort(text, 0);
    if (!parsed.error.empty() || parsed.devices.front().port == 0) {
      return Refuse(line, "\"" + text + "\" is not a device (ADDR:PORT)");
    }
    index_.emplace(text, devices_.size());
    devices_.push_back({parsed.devices.front(), RecordedEnd::kNone});
    return &devices_.back();
  }

  bool TakeHardwareAddress(const json& device, size_t line) {
    const json mac = AnyField(device, "mac");
    if (mac.is_null()) return true;
    const auto address =
        mac.is_string() ? ParseStrictHardwareAddress(mac.get<std::string>()) : std::nullopt;
    if (!address)
      return Refuse(line, "\"" + mac.dump() + "\" is not a hardware address") != nullptr;
    devices_[index_.at(device["device"].get<std::string>())].target.hardware_address = address;
    return true;
  }

  RecordedDevice* Refuse(size_t line, const std::string& why) {
    error_ = std::string(source_) + ":" + std::to_string(line) + ": " + why;
    return nullptr;
  }

  std::string_view source_;
  std::vector<RecordedDevice> devices_;
  std::map<std::string, size_t> index_;
  bool events_ = false;
  std::string error_;
};

}  // namespace

RunRecordResult ReadRunRecord(std::string_view text, std::string_view source) {
  Reader reader(source);
  RunRecordResult result;
  size_t line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    const json event = json::parse(line, nullptr, false);
    if (event.is_discarded()) continue;
    if (!reader.Take(event, line_number)) {
      result.error = reader.Error();
      return result;
    }
  }
  if (!reader.SawEvents()) {
    result.error = std::string(source) + ": holds no run record (the lines --json writes)";
    return result;
  }
  result.devices = std::move(reader).Devices();
  return result;
}

}  // namespace ostrel::cli
