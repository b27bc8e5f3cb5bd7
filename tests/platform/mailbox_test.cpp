// Mailbox: order, blocking hand-over between threads, bounded waits.
#include "platform/mailbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace ostrel {
namespace {

using namespace std::chrono_literals;

// Checks Mailbox through Post and three ways of taking a message: Get blocks, TryGet returns at
// once and GetFor waits up to a bound, the last two giving an empty optional when nothing came.
// Two tests stay on one thread, two hand messages between threads.
TEST(MailboxTest, DeliversMessagesInPostOrderWithTheirParameters) {
  Mailbox box;
  box.Post({1025, 0, 0});
  box.Post({1028, 1, -7});
  box.Post({1033, 2, 42});
  EXPECT_EQ(box.Size(), 3u);

  const Message first = box.Get();
  EXPECT_EQ(first.message, 1025u);
  const auto second = box.TryGet();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->message, 1028u);
  EXPECT_EQ(second->wParam, 1u);
  EXPECT_EQ(second->lParam, -7);
  const auto third = box.GetFor(0ms);
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(third->lParam, 42);
  EXPECT_EQ(box.Size(), 0u);
}

TEST(MailboxTest, EmptyMailboxGivesNothingWithoutBlocking) {
  Mailbox box;
  EXPECT_FALSE(box.TryGet().has_value());
  EXPECT_FALSE(box.GetFor(20ms).has_value());
}

TEST(MailboxTest, BlockingGetIsWokenByPostFromAnotherThread) {
  Mailbox box;
  Mailbox reply;
  std::thread taker([&] {
    const Message m = box.Get();
    reply.Post({m.message + 1, m.wParam, m.lParam});
  });
  // Gives the taker time to block in Get first. The result does not depend on it: a message posted
  // early would wait in the box.
  std::this_thread::sleep_for(20ms);
  box.Post({100, 5, 6});
  const auto answer = reply.GetFor(5s);
  taker.join();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->message, 101u);
  EXPECT_EQ(answer->wParam, 5u);
}

TEST(MailboxTest, ManyPostersLoseNoMessageAndKeepEachPostersOrder) {
  constexpr int kPosters = 4;
  constexpr int kEach = 2000;
  Mailbox box;
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&box, p] {
      for (int i = 0; i < kEach; ++i) {
        box.Post({static_cast<uint32_t>(p), static_cast<uintptr_t>(i), 0});
      }
    });
  }
  std::vector<uintptr_t> next(kPosters, 0);
  for (int n = 0; n < kPosters * kEach; ++n) {
    const auto m = box.GetFor(5s);
    ASSERT_TRUE(m.has_value());
    // A message carries its poster's index and that poster's counter. Posters may interleave
    // freely, but poster 2's 0, 1, 2 must come in that order; a lost or repeated message breaks
    // the count.
    EXPECT_EQ(m->wParam, next[m->message]);
    next[m->message] = m->wParam + 1;
  }
  for (auto& t : posters) {
    t.join();
  }
  EXPECT_EQ(box.Size(), 0u);
}

}  // namespace
}  // namespace ostrel
