// Carries the engine's reports from the I/O thread to the dialog on the GUI thread.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>

#include "controller/engine_events.h"

namespace ostrel {

class EngineViewAdapter final : public QObject, public EngineEvents {
 public:
  // Each runs on the thread the adapter lives on, in the order the engine reported.
  struct Handlers {
    std::function<void(Status, const DeviceReport&)> status;
    std::function<void(int)> progress;
    std::function<void(const QString&)> status_text;
    std::function<void(const OperationOutcome&)> finished;
  };

  explicit EngineViewAdapter(Handlers handlers, QObject* parent = nullptr);

  // Queued to the adapter's thread; the engine never waits for the dialog.
  void OnStatus(Status status, const DeviceReport& device) override;
  // The dialog follows every status on its own, as it always has; the outcome adds only why
  // a connection failed.
  void OnFinished(const OperationOutcome& outcome, const DeviceReport& device) override;
  void OnProgress(const TransferProgress& progress) override;
  void OnStatusText(std::string_view text) override;

  // Reports already on their way are dropped from now on: the dialog is going away.
  void Close() { closed_ = true; }

 private:
  Handlers handlers_;
  std::atomic<bool> closed_{false};
};

}  // namespace ostrel
