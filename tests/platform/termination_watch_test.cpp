// SIGTERM and SIGINT reach a program without an Asio loop of its own, every time they come.
#include "platform/termination_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>

namespace ostrel {
namespace {

class Calls {
 public:
  void Add() {
    const std::lock_guard lock(mutex_);
    ++count_;
    changed_.notify_all();
  }
  // The wait is a guard against a hang only.
  bool AwaitCount(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ >= count; });
  }
  int Count() {
    const std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

TEST(TerminationWatch, EachSignalCallsOnceAndNoneAfterTheEnd) {
  Calls calls;
  {
    const TerminationWatch watch([&calls] { calls.Add(); });
    ASSERT_EQ(std::raise(SIGTERM), 0);
    ASSERT_TRUE(calls.AwaitCount(1));
    ASSERT_EQ(std::raise(SIGINT), 0);
    ASSERT_TRUE(calls.AwaitCount(2));
  }
  EXPECT_EQ(calls.Count(), 2);
  // A second watch catches the signals again after the first let them go.
  const TerminationWatch again([&calls] { calls.Add(); });
  ASSERT_EQ(std::raise(SIGTERM), 0);
  EXPECT_TRUE(calls.AwaitCount(3));
}

}  // namespace
}  // namespace ostrel
