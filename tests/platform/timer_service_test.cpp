// TimerService: one-shot firing, Kill semantics, identities and shutdown.
#include "platform/timer_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "platform/mailbox.h"

namespace ostrel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The first wait uses 5 s only as a limit against a hang; the second is the real test. A timer
// that repeated every 10 ms would post about ten more times within its 100 ms.
TEST(TimerServiceTest, FiresOnceOnTheServiceThread) {
  TimerService timers;
  Mailbox fired;
  std::atomic<int> calls{0};
  const TimerId id = timers.Start(10ms, [&] {
    ++calls;
    fired.Post({1033, 0, 0});
  });
  EXPECT_NE(id, 0u);
  ASSERT_TRUE(fired.GetFor(5s).has_value());
  EXPECT_FALSE(fired.GetFor(100ms).has_value());
  EXPECT_EQ(calls.load(), 1);
}

// The message numbers give the expected firing order, the reverse of the start order, so a service
// that ran timers as they were started would deliver 2 first.
TEST(TimerServiceTest, FiresInOrderOfDueTimeNotOfStart) {
  TimerService timers;
  Mailbox fired;
  timers.Start(150ms, [&] { fired.Post({2, 0, 0}); });
  timers.Start(1ms, [&] { fired.Post({1, 0, 0}); });
  const auto first = fired.GetFor(5s);
  const auto second = fired.GetFor(5s);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->message, 1u);
  EXPECT_EQ(second->message, 2u);
}

TEST(TimerServiceTest, KillBeforeExpiryPreventsTheCallback) {
  TimerService timers;
  Mailbox fired;
  const TimerId killed = timers.Start(50ms, [&] { fired.Post({1, 0, 0}); });
  timers.Kill(killed);
  // A later timer proves the service went past the killed one's due time.
  timers.Start(150ms, [&] { fired.Post({2, 0, 0}); });
  const auto m = fired.GetFor(5s);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->message, 2u);
  // Message 2 is already taken out, so anything left here would be the killed timer's late post.
  EXPECT_EQ(fired.Size(), 0u);
}

TEST(TimerServiceTest, KillIsHarmlessForZeroUnknownAndExpiredIds) {
  TimerService timers;
  Mailbox fired;
  const TimerId id = timers.Start(1ms, [&] { fired.Post({1, 0, 0}); });
  ASSERT_TRUE(fired.GetFor(5s).has_value());
  timers.Kill(0);
  timers.Kill(id);
  timers.Kill(id);
  // Only one timer has been started so far, so this id belongs to none.
  timers.Kill(id + 1000);
  // The service still works afterwards.
  EXPECT_NE(timers.Start(1ms, [&] { fired.Post({2, 0, 0}); }), 0u);
  EXPECT_TRUE(fired.GetFor(5s).has_value());
}

TEST(TimerServiceTest, IdentitiesAreNonZeroAndDistinct) {
  TimerService timers;
  std::set<TimerId> ids;
  for (int i = 0; i < 500; ++i) {
    // One-hour timers all stay pending together, so no id can be handed out again after an expiry;
    // the set would shrink below 500 on any duplicate.
    const TimerId id = timers.Start(1h, [] {});
    EXPECT_NE(id, 0u);
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 500u);
}

TEST(TimerServiceTest, KillWaitsForACallbackAlreadyRunning) {
  TimerService timers;
  Mailbox entered;
  std::atomic<bool> release{false};
  std::atomic<bool> done{false};
  const TimerId id = timers.Start(1ms, [&] {
    entered.Post({1, 0, 0});
    while (!release.load()) {
      std::this_thread::sleep_for(1ms);
    }
    // The pause between release and done widens the window in which a Kill that returned too early
    // would still see done as false.
    std::this_thread::sleep_for(20ms);
    done = true;
  });
  ASSERT_TRUE(entered.GetFor(5s).has_value());
  // Kill blocks the test thread while the callback spins on release, so another thread has to set
  // it; setting it after Kill would hang.
  std::thread releaser([&] {
    std::this_thread::sleep_for(20ms);
    release = true;
  });
  timers.Kill(id);
  EXPECT_TRUE(done.load());
  releaser.join();
}

TEST(TimerServiceTest, KillFromInsideTheCallbackDoesNotDeadlock) {
  TimerService timers;
  Mailbox fired;
  // Written by the test thread and read in the callback, hence atomic. The callback first waits
  // for started, because own holds the id only once Start has returned.
  std::atomic<TimerId> own{0};
  Mailbox started;
  const TimerId id = timers.Start(30ms, [&] {
    ASSERT_TRUE(started.GetFor(5s).has_value());
    timers.Kill(own.load());
    fired.Post({1, 0, 0});
  });
  own = id;
  started.Post({0, 0, 0});
  EXPECT_TRUE(fired.GetFor(5s).has_value());
}

TEST(TimerServiceTest, DestructorWithPendingTimersReturnsPromptlyAndRunsNone) {
  // Declared outside the inner block so that it outlives the service whose callbacks refer to it.
  std::atomic<int> calls{0};
  const auto begin = Clock::now();
  {
    TimerService timers;
    for (int i = 0; i < 10; ++i) {
      timers.Start(1h, [&] { ++calls; });
    }
  }
  // A hang guard only: an hour-long timer must not hold up the destructor.
  EXPECT_LT(Clock::now() - begin, 5s);
  EXPECT_EQ(calls.load(), 0);
}

TEST(TimerServiceTest, CallbackGetsTheIdentityThatStartReturned) {
  TimerService timers;
  Mailbox fired;
  const TimerId id = timers.Start(1ms, [&](TimerId own) { fired.Post({1, 0, own}); });
  const auto m = fired.GetFor(5s);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->lParam, static_cast<intptr_t>(id));
}

TEST(TimerServiceTest, EarlierTimerStartedAfterALaterOneStillFiresOnTime) {
  TimerService timers;
  Mailbox fired;
  timers.Start(1h, [&] { fired.Post({2, 0, 0}); });
  // The service sleeps for the hour-long timer now; the sooner one must wake it.
  std::this_thread::sleep_for(20ms);
  timers.Start(10ms, [&] { fired.Post({1, 0, 0}); });
  const auto m = fired.GetFor(5s);
  // Five seconds is far short of the hour, so a service that slept on would leave this wait empty.
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->message, 1u);
}

}  // namespace
}  // namespace ostrel
