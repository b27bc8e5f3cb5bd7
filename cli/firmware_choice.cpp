// What an update of the command line writes: one checked file, or a firmware library.
#include "cli/firmware_choice.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "cli/display_text.h"
#include "cli/exit_codes.h"
#include "cli/input_text.h"
#include "cli/inspect.h"
#include "cli/messages.h"
#include "fleet/firmware_library.h"
#include "fleet/image_inspection.h"
#include "fleet/rerun.h"
#include "fleet/run_texts.h"
#include "records/run_file.h"

namespace ostrel::cli {
namespace {

// A re-run writes what the record's run wrote unless the operator says otherwise.
std::optional<int> CheckAgainstRecord(const CliOptions& options, const std::string& difference) {
  // An empty difference means the record and the chosen firmware agree. Otherwise rerun_other_file
  // decides between a refusal and a mere message; nullopt means go on.
  if (difference.empty()) return std::nullopt;
  if (!options.rerun_other_file) {
    return Usage(InputName(*options.rerun_path) + ": " + difference +
                 "; add --rerun-other-file to go on; nothing was sent");
  }
  Message(InputName(*options.rerun_path) + ": " + difference);
  return std::nullopt;
}

// Every file read and checked before any device is contacted; the table says which file each
// model's devices get.
std::optional<int> TakeLibrary(const CliOptions& options, const TargetsResult& targets,
                               const std::string& folder, FirmwarePart part,
                               FleetSettings& settings) {
  const LibraryLoad load = LoadFirmwareLibrary(folder, part);
  if (!load.library) return Usage(FileReasonWords(load.refusal) + "; nothing was sent");
  if (targets.from_record) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& file : load.library->files) files.emplace_back(file.name, file.sha256);
    if (auto refused = CheckAgainstRecord(
            options, RecordedLibraryDifference(targets.recorded_file, part, folder, files))) {
      return refused;
    }
  }
  if (!options.json) {
    std::fputs(FormatLibrary(*load.library).c_str(), stdout);
  } else {
    for (const auto& left : load.library->left_out) {
      Message("left out of the library: " + left.name + ": " + FileReasonWords(left.reason));
    }
  }
  settings.library = load.library;
  return std::nullopt;
}

}  // namespace

std::optional<int> TakeFirmware(const CliOptions& options, const TargetsResult& targets,
                                FleetSettings& settings) {
  // An update's --part is required: the options are not read without it.
  const FirmwarePart part = *settings.part;
  if (!options.firmware_dir.empty()) {
    return TakeLibrary(options, targets, options.firmware_dir, part, settings);
  }
  if (options.file.empty()) {
    const auto& recorded = targets.recorded_file;
    if (!recorded || !recorded->from_library) {
      return Usage(InputName(*options.rerun_path) +
                   ": its run wrote from no firmware library; give --file or --firmware-dir");
    }
    Message("taking the firmware library of the record's run: " + recorded->library_folder);
    return TakeLibrary(options, targets, recorded->library_folder, part, settings);
  }
  // Checked before anything goes out, so a wrong file never puts a device in update mode.
  const auto report = InspectFirmware(options.file, part);
  if (!report.accepted) {
    Message(options.file + ": not an accepted firmware image: " + FileReasonWords(report.refusal));
    return kExitFileRefused;
  }
  settings.image = report.image;
  if (targets.from_record) {
    const records::RunFile file = records::DescribeRunFile(*report.image);
    if (auto refused = CheckAgainstRecord(
            options,
            RecordedFileDifference(targets.recorded_file, file.part, file.size, file.sha256))) {
      return refused;
    }
  }
  if (!options.json) {
    const std::string line = "file: product \"" + DisplayLatin1(report.product) + "\", version \"" +
                             DisplayLatin1(report.version) + "\"\n";
    std::fputs(line.c_str(), stdout);
  }
  for (const FileCause warning : report.warnings)
    Message("warning: " + FileReasonWords(FileReason(warning)));
  return std::nullopt;
}

}  // namespace ostrel::cli
