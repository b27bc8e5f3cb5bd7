// What the engine sees of the dialog: a status report, the progress bar, the status line.
#pragma once

#include <cstdint>
#include <string_view>

namespace ostrel {

class DialogView {
 public:
  virtual ~DialogView() = default;
  // Synchronous: returns once the dialog has handled the code (WM_UPDATE_STATUS).
  virtual void ReportStatus(uint32_t code) = 0;
  // PBM_SETPOS on the progress bar (range 0 to 100).
  virtual void SetProgress(int position) = 0;
  // The status line's text, written directly.
  virtual void SetStatusText(std::string_view text) = 0;
};

}  // namespace ostrel
