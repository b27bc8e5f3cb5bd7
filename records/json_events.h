// The --json event stream: one object a line, each with "event" and "device". The command
// line writes it as a run goes; the fleet window's reports are written in the same schema.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <vector>

#include "fleet/device_list.h"
#include "fleet/device_text.h"
#include "fleet/fleet_observer.h"
#include "fleet/image_inspection.h"
#include "records/run_file.h"

namespace ostrel::records {

// Each returns one line without its newline. Texts the device reported are Latin-1, as the
// dialog shows them; every character past ASCII goes out as a \u escape.
// "device" is null: the devices the run will work on, each with its hardware address or null,
// and the file an update writes ("part", "file", "size", "version", "sha256", as in the
// summary), so that a record cut short still says what its run wrote.
std::string RunEvent(const std::vector<DeviceTarget>& devices,
                     const std::optional<RunFile>& file = std::nullopt);
// A device's work begins a phase: "part" the part an update writes, null while the device is
// identified (before an update and to verify it).
std::string StartedEvent(std::string_view device, std::optional<FirmwarePart> part);
std::string StatusEvent(std::string_view device, Status status, std::string_view text);
std::string ProgressEvent(std::string_view device, int percent, uint64_t bytes,
                          uint64_t bytes_total);
// "name" and "version" up to the first zero byte, without the blanks a device pads them with;
// "name_raw" and "version_raw" every byte the device sent in those fields, zero bytes and
// what follows them included (a zero byte as \u0000).
std::string IdentifiedEvent(std::string_view device, std::string_view name,
                            std::string_view version, std::span<const uint8_t> value2,
                            std::string_view name_raw, std::string_view version_raw);
std::string WarningEvent(std::string_view device, std::string_view text);
// "reason" names why the connection failed ("refused", "no answer"…), null when it did not.
std::string RetryEvent(std::string_view device, const RetryNote& retry);
// A scan's address that took a connection and answered nothing.
std::string NoAnswerEvent(std::string_view device, ConnectionFailure reason);
// "cause" is empty for a skip of unknown cause.
std::string SkippedEvent(std::string_view device, std::string_view reason, std::string_view cause);
// "reason" and "error" (the system's words) for a failed connection, else null; "hint" what
// to check when the status points somewhere (the hardware address), else null;
// "version_after" and "verified" only when verification was asked; "file", "sha256" and
// "file_version" only for a device given a file of a firmware library.
std::string ResultEvent(const DeviceResult& result);
// How a device ended: its "skipped" (with the library's file as a result names it) or its
// "result".
std::string EndEvent(const DeviceResult& result);
// "device" is null: the summary is the run's, not one device's. The run's file (part, file,
// size, version, sha256, allow_other_model, allow_older) follows the counts; each of those is
// null for a run without a file.
std::string SummaryEvent(int ok, int failed, int skipped,
                         const std::optional<RunFile>& file = std::nullopt);

// inspect's one object for a folder: "folder", "part", "files" (each "file", "model",
// "version", "size", "sha256", "newest") and "left_out" (each "file", "reason").
std::string LibraryEvent(const FirmwareLibrary& library);

// inspect's one object: what the image rules say, with "device" null.
std::string InspectedEvent(const InspectReport& report);

std::string HexBytes(std::span<const uint8_t> bytes);

}  // namespace ostrel::records
