// What the fleet window says about each device: its state, and how a device's model and
// version stand against the chosen firmware file. No Qt, so it is tested on its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "fleet/device_result.h"
#include "status/status_texts.h"

namespace ostrel {

enum class RowState {
  kIdentifying,  // its identification runs (or waits to)
  kIdentified,   // it answered; no file is chosen to compare it with
  kCurrent,      // it runs the file's version
  kOlder,        // its version is older than the file's
  kNewer,        // its version is newer than the file's: the file is older than the device
  kDiffers,      // its version differs from the file's, in a form that has no order
  kOtherModel,   // the file does not fit its model
  kNoFile,       // the chosen firmware library holds no file for its model
  kWaiting,      // checked for the update under way, not yet started
  kUpdating,
  kVerifying,  // written; waits for the device to start the image, then identifies it again
  kUpdated,
  kFailed,
  kSkipped,  // not started: the run was stopped
};
inline constexpr int kRowStates = 14;

// The operator's word for a state, and an English key for exports and filters.
std::string_view StateText(RowState state, Language language);
std::string_view StateKey(RowState state);

// How an identified device stands against the file. `fits` says whether the file may go to
// its model at all (the model accepted, or IgnoredModel set, a plan for it, and a product that
// names no other model unless that is allowed). `no_file`: a firmware library holds no file
// for a model the update would otherwise take.
RowState Classify(bool file_accepted, bool fits, bool no_file, std::string_view device_version,
                  std::string_view file_version);
// Checked by default: a device the update would bring forward.
bool CheckedByDefault(RowState state);

// The state a finished run leaves a device in. `update` says whether the run wrote firmware;
// an identification that ends well leaves the state to Classify.
std::optional<RowState> StateAfter(const DeviceResult& result, bool update);

// The operator's text for a result: the status's text in the window's language, or why a
// device was skipped.
std::string ResultText(const DeviceResult& result, Language language);
// " (connection refused)" after a failed result's text when its connection failed; empty
// otherwise.
std::string FailureReasonText(const DeviceResult& result, Language language);

}  // namespace ostrel
