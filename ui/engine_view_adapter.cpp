#include "ui/engine_view_adapter.h"

#include <QMetaObject>
#include <QThread>
#include <memory>
#include <utility>

#include "ui/qt_text.h"

namespace ostrel {

EngineViewAdapter::EngineViewAdapter(Handlers handlers, QObject* parent)
    : QObject(parent), handlers_(std::move(handlers)) {}

bool EngineViewAdapter::Closed() {
  std::lock_guard lock(mutex_);
  return closed_;
}

void EngineViewAdapter::ReportStatus(uint32_t code) {
  // On its own thread a queued call would wait for itself.
  if (QThread::currentThread() == thread()) {
    if (!Closed()) handlers_.status(code);
    return;
  }
  auto done = std::make_shared<bool>(false);
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
  }
  QMetaObject::invokeMethod(
      this,
      [this, code, done] {
        if (!Closed()) handlers_.status(code);
        std::lock_guard lock(mutex_);
        *done = true;
        handled_.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock lock(mutex_);
  handled_.wait(lock, [&] { return closed_ || *done; });
}

void EngineViewAdapter::SetProgress(int position) {
  QMetaObject::invokeMethod(
      this,
      [this, position] {
        if (!Closed()) handlers_.progress(position);
      },
      Qt::QueuedConnection);
}

void EngineViewAdapter::SetStatusText(std::string_view text) {
  QMetaObject::invokeMethod(
      this,
      [this, shown = Utf8Text(text)] {
        if (!Closed()) handlers_.status_text(shown);
      },
      Qt::QueuedConnection);
}

void EngineViewAdapter::Close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  handled_.notify_all();
}

}  // namespace ostrel
