// An earlier run's --json record, read back to choose the devices of a re-run.
#include "cli/run_record.h"

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "fleet/device_result.h"
#include "platform/joined_text.h"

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

}  // namespace

class RunRecordReader::Events {
 public:
  explicit Events(std::string source) : source_(std::move(source)) {}

  // False when the line names a device wrongly.
  bool Take(const json& event, size_t line) {
    if (!event.is_object() || !event.contains("event") || !event["event"].is_string()) {
      return true;
    }
    events_ = true;
    const std::string name = event["event"];
    if ((name == "run" || name == "summary") && !TakeFile(event, line)) return false;
    const json devices = AnyField(event, "devices");
    if (name == "run" && devices.is_array()) {
      listed_run_ = true;
      for (const json& device : devices) {
        const json label = device.is_object() ? AnyField(device, "device") : json();
        RecordedDevice* known = Known(label, line);
        if (known == nullptr) return false;
        listed_.insert(known->target.Label());
        if (!TakeHardwareAddress(device, *known, line)) return false;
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
  const std::string& Error() const { return error_; }
  const std::string& Source() const { return source_; }

  // With a run line, only the devices it lists; the lines of any other were noted.
  void Finish(RunRecordResult& result) && {
    for (auto& device : devices_) {
      const std::string label = device.target.Label();
      if (!listed_run_ || listed_.contains(label)) {
        result.devices.push_back(std::move(device));
      } else {
        Note(label, first_line_.at(label));
      }
    }
    result.file = std::move(file_);
    result.notes = std::move(notes_);
  }

 private:
  // Records written before skipped events carried a cause said so in the reason only.
  static bool Current(const json& event) {
    // A cause, even one that names something else, settles it; the reason's wording is looked at
    // only when the cause is missing, empty or not text.
    const std::string cause = TextField(event, "cause");
    if (!cause.empty()) return SkipCauseNamed(cause) == SkipCause::kAlreadyCurrent;
    return TextField(event, "reason").starts_with("already runs");
  }

  // A record where no line carries the file fields leaves the file unsaid; null fields say
  // that the run wrote none. False when the line names no firmware part.
  bool TakeFile(const json& event, size_t line) {
    const json library = AnyField(event, "library");
    if (library.is_array()) {
      RecordedFile file;
      file.from_library = true;
      if (!TakePart(event, line, file)) return false;
      file.library_folder = TextField(event, "file");
      for (const json& held : library) {
        if (held.is_object())
          file.library.emplace_back(TextField(held, "file"), TextField(held, "sha256"));
      }
      file_ = file;
      return true;
    }
    const json sha256 = AnyField(event, "sha256");
    if (sha256.is_null() && !event.contains("sha256")) return true;
    RecordedFile file;
    if (sha256.is_string()) {
      const json size = AnyField(event, "size");
      if (!TakePart(event, line, file)) return false;
      file.size = size.is_number_unsigned() ? size.get<uint64_t>() : 0;
      file.sha256 = sha256.get<std::string>();
    }
    file_ = file;
    return true;
  }

  // A part that is not text, or empty, is unsaid, as a run without a file writes it.
  bool TakePart(const json& event, size_t line, RecordedFile& file) {
    const std::string text = TextField(event, "part");
    if (text.empty()) return true;
    file.part = PartNamed(text);
    if (file.part) return true;
    return Refuse(line, "\"" + text + "\" is not a firmware part (boot, program or font)") !=
           nullptr;
  }

  // Canonical labels, so that a device spelt another way in a later line is still the same.
  RecordedDevice* Known(const json& label, size_t line) {
    if (!label.is_string()) return Refuse(line, "an event names no device");
    const std::string text = label;
    // The default port of 0 marks a label that gave none, so ADDR alone is refused even if it
    // parses. The error is tested first because front needs a device in the list.
    auto parsed = ParseDeviceAddressPort(text, 0);
    if (!parsed.error.empty() || parsed.devices.front().port == 0) {
      return Refuse(line, parsed.error.empty() ? "\"" + text + "\" is not a device (ADDR:PORT)"
                                               : parsed.error);
    }
    const std::string canonical = parsed.devices.front().Label();
    if (const auto found = index_.find(canonical); found != index_.end()) {
      return &devices_[found->second];
    }
    // The size before push_back is the index the new device gets. An index stays right when the
    // vector grows, where a stored pointer would dangle.
    index_.emplace(canonical, devices_.size());
    first_line_.emplace(canonical, line);
    devices_.push_back({parsed.devices.front(), RecordedEnd::kNone});
    return &devices_.back();
  }

  bool TakeHardwareAddress(const json& device, RecordedDevice& known, size_t line) {
    const json mac = AnyField(device, "mac");
    if (mac.is_null()) return true;
    const auto address =
        mac.is_string() ? ParseStrictHardwareAddress(mac.get<std::string>()) : std::nullopt;
    // Refuse returns a null pointer, so the comparison gives false, with the error set on the way.
    if (!address)
      return Refuse(line, JoinText({"\"", mac.dump(), "\" is not a hardware address"})) != nullptr;
    known.target.hardware_address = address;
    return true;
  }

  void Note(const std::string& device, size_t line) {
    if (!noted_.insert(device).second) return;
    notes_.push_back(source_ + ":" + std::to_string(line) + ": " + device +
                     " is not a device of the record's run; its lines are passed over");
  }

  RecordedDevice* Refuse(size_t line, const std::string& why) {
    error_ = source_ + ":" + std::to_string(line) + ": " + why;
    return nullptr;
  }

  std::string source_;
  std::vector<RecordedDevice> devices_;
  std::map<std::string, size_t> index_;
  std::map<std::string, size_t> first_line_;
  std::set<std::string> listed_;
  std::set<std::string> noted_;
  std::vector<std::string> notes_;
  std::optional<RecordedFile> file_;
  bool listed_run_ = false;
  bool events_ = false;
  std::string error_;
};

RunRecordReader::RunRecordReader(std::string source)
    : events_(std::make_unique<Events>(std::move(source))) {}

// Defined here, where Events is complete: the header only declares it, and unique_ptr cannot
// delete an incomplete type.
RunRecordReader::~RunRecordReader() = default;

bool RunRecordReader::Line(std::string_view line) {
  // Nothing after the refused line is read, so the first error and its line number stand.
  if (refused_) return false;
  // Counted before parsing, so lines passed over count too and messages give the place in the
  // file, from 1.
  ++line_;
  // The false turns exceptions off: broken text, such as a last line cut in half, comes back as a
  // discarded value and is skipped.
  const json event = json::parse(line, nullptr, false);
  if (!event.is_discarded() && !events_->Take(event, line_)) refused_ = true;
  return !refused_;
}

RunRecordResult RunRecordReader::Finish() && {
  RunRecordResult result;
  // Tested first, since a refused record may have held events before the bad line.
  if (refused_) {
    result.error = events_->Error();
  } else if (!events_->SawEvents()) {
    result.error = events_->Source() + ": holds no run record (the lines --json writes)";
  } else {
    std::move(*events_).Finish(result);
  }
  return result;
}

}  // namespace ostrel::cli
