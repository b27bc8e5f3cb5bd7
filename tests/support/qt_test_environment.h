// What every window test needs: one QApplication for the whole test program, offscreen unless
// the test program names another display platform before the tests start, and a wait that
// keeps the event loop turning.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <chrono>
#include <functional>
#include <memory>

namespace ostrel::support {

// The platform of the tests' QApplication; a test that needs a real X server's keyboard sets
// "xcb" in its main, once its server is up.
inline const char*& TestPlatform() {
  static const char* platform = "offscreen";
  return platform;
}

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    qputenv("QT_QPA_PLATFORM", TestPlatform());
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "ostrel-qt-test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

inline ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Pumps events until the condition holds; the limit only guards against a hang.
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  QDeadlineTimer deadline(limit);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(5);
  }
  return true;
}

}  // namespace ostrel::support
