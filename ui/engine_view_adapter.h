// Carries the engine's reports from the controller thread to the dialog on the GUI thread.
#pragma once

#include <QObject>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>

#include "protocol/dialog_view.h"

namespace ostrel {

class EngineViewAdapter final : public QObject, public DialogView {
 public:
  // Each runs on the thread the adapter lives on.
  struct Handlers {
    std::function<void(uint32_t)> status;
    std::function<void(int)> progress;
    std::function<void(const QString&)> status_text;
  };

  explicit EngineViewAdapter(Handlers handlers, QObject* parent = nullptr);

  // Returns once the status handler has run, or at once when the adapter is closed.
  void ReportStatus(uint32_t code) override;
  void SetProgress(int position) override;
  void SetStatusText(std::string_view text) override;

  // Releases a report that waits and lets every later one return unhandled, so that the
  // controller thread can always be joined while the dialog goes away.
  void Close();

 private:
  bool Closed();

  Handlers handlers_;
  std::mutex mutex_;
  std::condition_variable handled_;
  bool closed_ = false;
};

}  // namespace ostrel
