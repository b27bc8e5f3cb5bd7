// Carries the engine's reports from the I/O thread to the dialog on the GUI thread.
#include "ui/engine_view_adapter.h"

#include <QMetaObject>
#include <utility>

#include "ui/qt_text.h"

namespace ostrel {

// Handlers status, progress and status_text must be set, since they are called without a check and
// an empty std::function throws; only finished may be left empty.
EngineViewAdapter::EngineViewAdapter(Handlers handlers, QObject* parent)
    : QObject(parent), handlers_(std::move(handlers)) {}

void EngineViewAdapter::OnStatus(Status status, const DeviceReport& device) {
  // Passing this as context makes Qt discard calls still queued when the adapter is destroyed.
  QMetaObject::invokeMethod(
      this,
      [this, status, device] {
        // Tested when the call runs, not when it is queued, so Close() also stops waiting reports.
        if (!closed_) handlers_.status(status, device);
      },
      Qt::QueuedConnection);
}

void EngineViewAdapter::OnFinished(const OperationOutcome& outcome, const DeviceReport&) {
  QMetaObject::invokeMethod(
      this,
      [this, outcome] {
        if (!closed_ && handlers_.finished) handlers_.finished(outcome);
      },
      Qt::QueuedConnection);
}

void EngineViewAdapter::OnProgress(const TransferProgress& progress) {
  QMetaObject::invokeMethod(
      this,
      [this, position = progress.position] {
        if (!closed_) handlers_.progress(position);
      },
      Qt::QueuedConnection);
}

void EngineViewAdapter::OnStatusText(std::string_view text) {
  // Converted before queueing: the view owns no characters and may dangle by the time the call
  // runs.
  QMetaObject::invokeMethod(
      this,
      [this, shown = Utf8Text(text)] {
        if (!closed_) handlers_.status_text(shown);
      },
      Qt::QueuedConnection);
}

}  // namespace ostrel
