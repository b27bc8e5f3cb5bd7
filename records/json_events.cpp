// The --json event stream: one object a line, each with "event" and "device".
#include "records/json_events.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "fleet/run_texts.h"

namespace ostrel::records {
namespace {

// Ordered, so that "event" and "device" lead every line where a person reads them.
using json = nlohmann::ordered_json;

// The shared start of an event about one device. Events about a whole run, a folder or an
// inspected file build their first two fields by hand, because a string_view cannot carry the null
// that "device" needs there.
json Event(std::string_view name, std::string_view device) {
  return json{{"event", name}, {"device", device}};
}

// Replacement instead of an exception: a stray byte in a status text must never end the run.
// Every character past ASCII goes out as an escape, so a device's byte 0x9b reads back as
// U+009B exactly and a line shown raw on a terminal still holds nothing the terminal acts on.
std::string Line(const json& object) {
  return object.dump(-1, ' ', true, json::error_handler_t::replace);
}

// Milliseconds are as fine as a person or a script needs.
double RoundedToMilliseconds(double seconds) { return std::round(seconds * 1000.0) / 1000.0; }

// Only the first six of the eight bytes are printed; the last two never reach the record.
std::string HardwareAddressText(const std::array<uint8_t, 8>& address) {
  // Six pairs of hex digits and five hyphens are 17 characters, and the closing zero makes 18.
  char text[18];
  std::snprintf(text, sizeof text, "%02x-%02x-%02x-%02x-%02x-%02x", address[0], address[1],
                address[2], address[3], address[4], address[5]);
  return text;
}

// Used both for a library run's "library" field and for the "files" of an inspected folder, so the
// two lists keep the same shape. Only the version is converted from Latin-1; the name and model go
// out as they are held.
json LibraryFiles(const std::vector<LibraryRecordFile>& files) {
  // Started as an array on purpose: a default json value is null, and an empty library would then
  // read as null instead of [].
  json list = json::array();
  for (const auto& held : files) {
    list.push_back({{"file", held.name},
                    {"model", held.model},
                    {"version", Latin1ToUtf8(WithoutTrailingBlanks(held.version))},
                    {"size", held.size},
                    {"sha256", held.sha256},
                    {"newest", held.newest}});
  }
  return list;
}

// Null fields without a file, so that a reader can tell "no file" from "not said". A library
// run names its folder as the file and lists what it held; it has no one size, version or
// SHA-256.
void AddFileFields(json& event, const std::optional<RunFile>& file) {
  // Both conditions matter: without a file there is nothing to read, and a library run does have a
  // RunFile, but its size stays 0 and its version and hash stay empty. Those defaults must not go
  // out as if they were facts.
  const bool one_file = file && !file->from_library;
  // Both branches are wrapped in json because the two sides of a conditional need a common type,
  // and a text and nullptr have none that fits here.
  event["part"] = file ? json(PartName(file->part)) : json(nullptr);
  event["file"] = file ? json(file->path) : json(nullptr);
  event["size"] = one_file ? json(file->size) : json(nullptr);
  event["version"] = one_file ? json(Latin1ToUtf8(file->version)) : json(nullptr);
  event["sha256"] = one_file ? json(file->sha256) : json(nullptr);
  // The key is left out, not null, for a run of one file, so its presence alone marks a library
  // run.
  if (file && file->from_library) event["library"] = LibraryFiles(file->library);
}

// An empty file name means the device was given no library file, and the event is left untouched:
// the three keys are missing then, not null.
void AddChosenFile(json& event, const DeviceResult& result) {
  if (result.file.empty()) return;
  event["file"] = result.file;
  event["sha256"] = result.file_sha256;
  event["file_version"] = Latin1ToUtf8(WithoutTrailingBlanks(result.file_version));
}

// Turns "no connection failure" into null, so that a reader tests for null and need not know a
// special word.
json Reason(ConnectionFailure reason) {
  return reason == ConnectionFailure::kNone ? json(nullptr) : json(ConnectionFailureName(reason));
}

}  // namespace

// Two lowercase digits a byte, high half first and no separators; no bytes give an empty text.
std::string HexBytes(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const uint8_t byte : bytes) {
    // For 0x9b the shift gives 9 and the mask on the next line gives 11, which pick '9' and 'b'.
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

std::string RunEvent(const std::vector<DeviceTarget>& devices, const std::optional<RunFile>& file) {
  json event{{"event", "run"}, {"device", nullptr}};
  json list = json::array();
  for (const auto& device : devices) {
    // Each inner pair begins with a string, which is what makes the JSON library read the braces
    // as an object and not as an array of arrays.
    list.push_back(
        {{"device", device.Label()},
         {"mac", device.hardware_address ? json(HardwareAddressText(*device.hardware_address))
                                         : json(nullptr)}});
  }
  event["devices"] = list;
  AddFileFields(event, file);
  return Line(event);
}

// No part gives a null "part", not a missing key.
std::string StartedEvent(std::string_view device, std::optional<FirmwarePart> part) {
  auto event = Event("started", device);
  event["part"] = part ? json(PartName(*part)) : json(nullptr);
  return Line(event);
}

std::string StatusEvent(std::string_view device, Status status, std::string_view text) {
  auto event = Event("status", device);
  event["code"] = OutcomeNumber(status);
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

// The plain fields lose their trailing blanks before the conversion to UTF-8, while the raw ones
// are converted untouched, so that padding and zero bytes can still be seen. "value2" is bytes,
// not text, and goes out as hex.
std::string IdentifiedEvent(std::string_view device, std::string_view name,
                            std::string_view version, std::span<const uint8_t> value2,
                            std::string_view name_raw, std::string_view version_raw) {
  auto event = Event("identified", device);
  event["name"] = Latin1ToUtf8(WithoutTrailingBlanks(name));
  event["version"] = Latin1ToUtf8(WithoutTrailingBlanks(version));
  event["value2"] = HexBytes(value2);
  event["name_raw"] = Latin1ToUtf8(name_raw);
  event["version_raw"] = Latin1ToUtf8(version_raw);
  return Line(event);
}

std::string WarningEvent(std::string_view device, std::string_view text) {
  auto event = Event("warning", device);
  event["text"] = text;
  return Line(event);
}

std::string RetryEvent(std::string_view device, const RetryNote& retry) {
  auto event = Event("retry", device);
  event["attempt"] = retry.attempt;
  event["retries"] = retry.retries;
  // The conversion to a double of seconds keeps the fraction: a pause of 1500 ms goes out as 1.5.
  event["pause_seconds"] =
      RoundedToMilliseconds(std::chrono::duration<double>(retry.pause).count());
  event["status"] = OutcomeNumber(retry.status);
  event["text"] = retry.text;
  event["reason"] = Reason(retry.reason);
  return Line(event);
}

std::string NoAnswerEvent(std::string_view device, ConnectionFailure reason) {
  auto event = Event("no_answer", device);
  event["reason"] = Reason(reason);
  return Line(event);
}

std::string SkippedEvent(std::string_view device, std::string_view reason, std::string_view cause) {
  auto event = Event("skipped", device);
  event["reason"] = reason;
  event["cause"] = cause;
  return Line(event);
}

// One device's result. The connection reason, error and hint are present in every result and null
// when there is nothing to say, while the verification and library file keys appear only when they
// apply.
std::string ResultEvent(const DeviceResult& result) {
  auto event = Event("result", result.device);
  // Success is taken from the outcome alone; the status number beside it is for information and
  // does not decide it.
  event["ok"] = result.outcome == DeviceOutcome::kCompleted;
  event["status"] = OutcomeNumber(result.status);
  event["text"] = result.text;
  event["seconds"] = RoundedToMilliseconds(result.seconds);
  event["warnings"] = result.warnings;
  event["reason"] = Reason(result.reason);
  event["error"] = result.error.empty() ? json(nullptr) : json(result.error);
  event["hint"] = result.hint.empty() ? json(nullptr) : json(result.hint);
  event["left_in_update_mode"] = result.left_in_update_mode;
  event["pieces_written"] = result.pieces_written;
  event["pieces_total"] = result.pieces_total;
  // Once verification was asked, a null "version_after" means no version was obtained afterwards;
  // without the request both keys are missing, so the two cases stay apart.
  if (result.verify_asked) {
    event["version_after"] =
        result.version_after ? json(Latin1ToUtf8(*result.version_after)) : json(nullptr);
    event["verified"] = result.verified;
  }
  AddChosenFile(event, result);
  return Line(event);
}

// The one place that picks between the two endings. In a skipped line "reason" is the result's
// text, whereas in a result line it names a connection failure, so a reader must look at "event"
// first.
std::string EndEvent(const DeviceResult& result) {
  if (result.outcome != DeviceOutcome::kSkipped) return ResultEvent(result);
  auto event = Event("skipped", result.device);
  event["reason"] = result.text;
  event["cause"] = SkipCauseName(result.skip_cause);
  AddChosenFile(event, result);
  return Line(event);
}

// The counts are taken as given, not worked out here. The two allow flags are added apart from the
// shared file fields, because the run line does not carry them.
std::string SummaryEvent(int ok, int failed, int skipped, const std::optional<RunFile>& file) {
  json event{{"event", "summary"}, {"device", nullptr}};
  event["ok"] = ok;
  event["failed"] = failed;
  event["skipped"] = skipped;
  AddFileFields(event, file);
  event["allow_other_model"] = file ? json(file->allow_other_model) : json(nullptr);
  event["allow_older"] = file ? json(file->allow_older) : json(nullptr);
  return Line(event);
}

// Goes through DescribeRunLibrary so that the "newest" marks are worked out the same way as for a
// run's record.
std::string LibraryEvent(const FirmwareLibrary& library) {
  json event{{"event", "library"}, {"device", nullptr}};
  const RunFile described = DescribeRunLibrary(library);
  event["folder"] = library.folder;
  event["part"] = PartName(library.part);
  event["files"] = LibraryFiles(described.library);
  json left_out = json::array();
  for (const auto& left : library.left_out) {
    left_out.push_back({{"file", left.name}, {"reason", FileReasonWords(left.reason)}});
  }
  event["left_out"] = left_out;
  return Line(event);
}

// Each planned transfer becomes an entry of "plans" with its own list of writes. The plans are
// copied as the report holds them; nothing is planned or summed here.
std::string InspectedEvent(const InspectReport& report) {
  json event{{"event", "inspected"}, {"device", nullptr}};
  event["file"] = report.path;
  event["part"] = PartName(report.part);
  // Null means no size is known, which differs from a size of 0 for an empty file.
  event["size"] = report.file_size ? json(*report.file_size) : json(nullptr);
  event["accepted"] = report.accepted;
  event["reason"] = FileReasonWords(report.refusal);
  event["product"] = Latin1ToUtf8(report.product);
  event["version"] = Latin1ToUtf8(report.version);
  json warnings = json::array();
  for (const FileCause warning : report.warnings)
    warnings.push_back(FileReasonWords(FileReason(warning)));
  event["warnings"] = warnings;
  json plans = json::array();
  for (const auto& plan : report.plans) {
    json writes = json::array();
    for (const auto& write : plan.writes) {
      // "piece" is an empty text when the write carries the whole image. "offset" and "length"
      // count image bytes, while "packet_bytes" also counts the request around them.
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
