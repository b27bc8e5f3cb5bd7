// The --json event stream: one object a line, each with "event" and "device". The command
// line writes it as a run goes; the fleet window's reports are written in the same schema.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fleet/image_inspection.h"
#include "records/run_file.h"

namespace ostrel::records {

// Each returns one line without its newline. Texts the device reported are Latin-1, as the
// dialog shows them, and go out as UTF-8.
std::string StatusEvent(std::string_view device, uint32_t code, std::string_view text);
std::string ProgressEvent(std::string_view device, int percent, uint64_t bytes,
                          uint64_t bytes_total);
std::string IdentifiedEvent(std::string_view device, std::string_view name,
                            std::string_view version, std::span<const uint8_t> value2);
std::string SkippedEvent(std::string_view device, std::string_view reason);
std::string ResultEvent(std::string_view device, bool ok, int status, std::string_view text,
                        double seconds);
// "device" is null: the summary is the run's, not one device's. The run's file (part, file,
// size, version, sha256) follows the counts; each of those is null for a run without a file.
std::string SummaryEvent(int ok, int failed, int skipped,
                         const std::optional<RunFile>& file = std::nullopt);

// inspect's one object: what the image rules say, with "device" null.
std::string InspectedEvent(const InspectReport& report);

std::string Latin1ToUtf8(std::string_view bytes);
std::string HexBytes(std::span<const uint8_t> bytes);

}  // namespace ostrel::records
