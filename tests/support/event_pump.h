// For the picture programs, which run without the test framework: Qt's events handled until a
// condition holds, the condition looked at again every few milliseconds. The limit only
// guards against a hang.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <chrono>
#include <functional>

namespace ostrel::support {

inline bool PumpEventsUntil(const std::function<bool()>& condition,
                            std::chrono::milliseconds limit) {
  QDeadlineTimer deadline(limit);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  return true;
}

}  // namespace ostrel::support
