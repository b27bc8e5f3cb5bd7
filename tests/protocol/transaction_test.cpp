// Sending requests as link frames, the between-frame wait, the reply path and time-outs.
#include "protocol/transaction.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/protocol/wire_fixture.h"

namespace ostrel {
namespace {

using testing_wire::Bytes;
using testing_wire::FrameCount;
using testing_wire::Reassemble;
using testing_wire::SentFrame;

// A packet whose bytes tell their own position, so a misplaced piece shows.
Bytes Pattern(size_t length) {
  Bytes bytes(length);
  for (size_t i = 0; i < length; ++i) {
    // Multiplying by 7 alone repeats after 256 bytes, so pieces 1024 bytes apart would look alike.
    // The i / 251 term shifts them: byte 0 is 0, while byte 1024 is 7168 + 4, which is 4 after the
    // cast.
    bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  }
  return bytes;
}

Bytes ReplyPacket(uint8_t tag) {
  // The tag is the one byte that callers vary, so it alone decides whether the reply counts as
  // accepted or rejected in the hand-over test.
  Bytes items{tag, 0x00, 0x00, 0x00, 0x00};
  EXPECT_TRUE(BuildRequestPacket(items, 1, 0x8000, 0, 0, 1));
  return items;
}

Bytes WireFrameOf(const Bytes& packet) {
  LinkFrameFields fields;
  // The whole packet travels as one piece, so the length in the header equals the piece and the
  // frame completes its packet by itself.
  fields.packet_length = static_cast<uint32_t>(packet.size());
  return SlipEncode(BuildLinkFrame(fields, packet)).value_or(Bytes{});
}

class SendRequestTest : public testing_wire::WireFixture {};

TEST_F(SendRequestTest, SingleFrameGoesOutWithoutWaitingAndLeavesItsTimerRunning) {
  struct Case {
    uint16_t step;
    std::vector<int> progress;
  };
  // Steps 0 and 3 set the bar to 0 before sending. Steps 5 and 8 leave it alone, and a packet of
  // one frame adds no progress of its own.
  const Case cases[] = {{0, {0}}, {3, {0}}, {5, {}}, {8, {}}};
  const Bytes packet = Pattern(16);
  for (const Case& c : cases) {
    state_.step = c.step;
    dialog_.progress.clear();
    // This message is a probe: a wait after the frame would take it, and the size checked below
    // would drop to 0.
    controller_.Post({WM_UPDATE_REQUEST, 1, 0});
    ASSERT_TRUE(SendRequest(ctx_, packet, 0));
    EXPECT_EQ(dialog_.progress, c.progress) << "step " << c.step;
    EXPECT_EQ(controller_.Size(), 1u) << "a single frame must not wait";
    EXPECT_TRUE(dialog_.texts.empty());
    EXPECT_TRUE(state_.reply_timer_armed);
    EXPECT_NE(state_.reply_timer, 0u);
    // The timer is still running here. Left alone, it would post its time-out to controller_ after
    // 50 ms and upset the message count of a later case.
    StopReplyTimer(ctx_);
    // Takes the probe back out so that the next case again starts from an empty queue.
    controller_.TryGet();
  }
  // Reading the frames ends the stream, so this has to follow the last send of the test.
  const auto frames = SentFrames();
  ASSERT_EQ(frames.size(), std::size(cases));
  for (const SentFrame& frame : frames) {
    // 43 is the packet of 16 plus 27 bytes of framing. The length field holds 41 because it leaves
    // out its own two bytes.
    EXPECT_EQ(frame.size, 43u);
    EXPECT_EQ(frame.frame_length, 41u);
    EXPECT_EQ(frame.packet_length, 16u);
    EXPECT_EQ(frame.packet_offset, 0u);
    EXPECT_EQ(frame.reserved, 0u);
    EXPECT_TRUE(frame.checksum_ok);
    EXPECT_EQ(frame.piece, packet);
  }
}

TEST_F(SendRequestTest, CutsPacketsIntoFramesOfAtMost1024Bytes) {
  struct Case {
    size_t length;
    std::vector<size_t> pieces;
  };
  // 1025 is the smallest packet that needs a second frame, 2048 shows that an exact multiple
  // brings no empty frame at its end, and 3000 leaves 952 for the last piece.
  const Case cases[] = {{1025, {1024, 1}}, {2048, {1024, 1024}}, {3000, {1024, 1024, 952}}};
  std::vector<Bytes> packets;
  size_t waits = 0;
  for (const Case& c : cases) {
    packets.push_back(Pattern(c.length));
    waits += c.pieces.size();
    // The wait follows each frame of a longer packet, the last one included, so as many messages
    // are needed as there are pieces. They are queued beforehand because SendRequest runs on this
    // same thread.
    PostWaitMessages(c.pieces.size());
    ASSERT_TRUE(SendRequest(ctx_, packets.back(), 1)) << c.length;
    EXPECT_FALSE(state_.reply_timer_armed) << "every frame's timer is stopped after its wait";
  }
  EXPECT_EQ(controller_.Size(), 0u) << "one message is taken after each frame";
  // The text is set once for each wait, here 2 + 2 + 3 = 7 times.
  EXPECT_EQ(dialog_.texts, std::vector<std::string>(waits, std::string(kUpdatingText)));
  EXPECT_FALSE(ctx_.dialog_closed);

  const auto frames = SentFrames();
  // The frames of all three requests lie in one stream, so this index runs on across the cases
  // instead of starting again.
  size_t at = 0;
  for (const Case& c : cases) {
    for (size_t i = 0; i < c.pieces.size(); ++i, ++at) {
      ASSERT_LT(at, frames.size());
      const SentFrame& frame = frames[at];
      EXPECT_EQ(frame.piece.size(), c.pieces[i]);
      // The 27 framing bytes less the two of the length field itself make 25; a full piece
      // therefore gives 1049.
      EXPECT_EQ(frame.frame_length, c.pieces[i] + 25);
      EXPECT_EQ(frame.packet_offset, 1024 * i);
      EXPECT_EQ(frame.packet_length, c.length);
      EXPECT_EQ(frame.bulk_flag, 1u);
      EXPECT_TRUE(frame.checksum_ok);
    }
  }
  EXPECT_EQ(Reassemble(frames), packets);
}

TEST_F(SendRequestTest, EmptyPacketSendsNothingAndSucceeds) {
  EXPECT_TRUE(SendRequest(ctx_, {}, 0));
  // The bar is still set to 0 although there is no frame to send, and no timer is started.
  EXPECT_EQ(dialog_.progress, std::vector<int>{0});
  EXPECT_FALSE(state_.reply_timer_armed);
  EXPECT_TRUE(SentFrames().empty());
}

TEST_F(SendRequestTest, ProgressFollowsTheBytesSentOverBaseAndSpan) {
  const size_t length = 1024 * 1024;
  // At this step the bar is not first set to 0, so the recorded positions are exactly one for each
  // of the 1024 frames.
  state_.step = 5;
  PostWaitMessages(FrameCount(length));
  ASSERT_TRUE(SendRequest(ctx_, Bytes(length, 0x5A), 1));
  ASSERT_EQ(dialog_.progress.size(), 1024u);
  // 1051 / 1048576 * 100 truncates to 0; the framing bytes carry the end past 100.
  EXPECT_EQ(dialog_.progress.front(), 0);
  // Ten frames make 10510 of 1048576 bytes, or 1.002 percent. Nine make 0.90, so this is the first
  // position that truncates to 1.
  EXPECT_EQ(dialog_.progress[9], 1);
  // All 1024 frames make 1076224 bytes with their framing, 102.6 percent of the packet, and the
  // value is not capped at 100.
  EXPECT_EQ(dialog_.progress.back(), 102);
  EXPECT_TRUE(std::is_sorted(dialog_.progress.begin(), dialog_.progress.end()));

  dialog_.progress.clear();
  state_.progress_base = 40.0;
  state_.progress_span = 20.0;
  PostWaitMessages(2);
  ASSERT_TRUE(SendRequest(ctx_, Bytes(2048, 0x5A), 1));
  // (1051 / 2048) * 20 + 40 = 50.26; (2102 / 2048) * 20 + 40 = 60.52.
  EXPECT_EQ(dialog_.progress, (std::vector<int>{50, 60}));
}

TEST_F(SendRequestTest, DestinationComesFromTheMacAddressSettingAtEveryRequest) {
  const Bytes packet = Pattern(16);
  ASSERT_TRUE(SendRequest(ctx_, packet, 0));
  // With no settings file yet, the address falls back to six ff bytes. The state keeps eight
  // bytes, of which the frame carries the first six.
  EXPECT_EQ(state_.device_hardware_address,
            (std::array<uint8_t, 8>{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0, 0}));
  WriteSettings("[Qan]\nMACaddress=1-2-3\n");
  ASSERT_TRUE(SendRequest(ctx_, packet, 0));
  // The groups that the setting leaves out become 0; they do not keep the ff bytes of the request
  // before.
  EXPECT_EQ(state_.device_hardware_address, (std::array<uint8_t, 8>{1, 2, 3, 0, 0, 0, 0, 0}));
  StopReplyTimer(ctx_);

  const auto frames = SentFrames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].destination, (std::array<uint8_t, 6>{0xff, 0xff, 0xff, 0xff, 0xff, 0xff}));
  EXPECT_EQ(frames[1].destination, (std::array<uint8_t, 6>{1, 2, 3, 0, 0, 0}));
}

TEST_F(SendRequestTest, UnreadableInterfaceKeepsThePreviousSourceAddress) {
  const Bytes packet = Pattern(16);
  // The address is unreadable, then readable, then unreadable again. The first round shows the
  // zeros of a fresh state and the third shows that a failed read does not wipe what the second
  // one stored.
  interface_address_.reset();
  ASSERT_TRUE(SendRequest(ctx_, packet, 0));
  interface_address_ = {{1, 2, 3, 4, 5, 6, 7, 8}};
  ASSERT_TRUE(SendRequest(ctx_, packet, 0));
  interface_address_.reset();
  ASSERT_TRUE(SendRequest(ctx_, packet, 0));
  StopReplyTimer(ctx_);
  EXPECT_EQ(state_.source_address, (std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));

  const auto frames = SentFrames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].source, (std::array<uint8_t, 6>{}));
  EXPECT_EQ(frames[1].source, (std::array<uint8_t, 6>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(frames[2].source, (std::array<uint8_t, 6>{1, 2, 3, 4, 5, 6}));
}

TEST_F(SendRequestTest, FailedSendStopsAtTheFrameAndReportsFalse) {
  ClosePeer();
  // A probe again: it stays in the queue only if the failed frame is not followed by a wait.
  controller_.Post({WM_UPDATE_REQUEST, 1, 0});
  EXPECT_FALSE(SendRequest(ctx_, Pattern(3000), 1));
  EXPECT_EQ(controller_.Size(), 1u) << "no wait after a frame that did not go out";
  EXPECT_TRUE(dialog_.texts.empty());
  // The single 0 is the reset made before sending; a frame that fails adds no position.
  EXPECT_EQ(dialog_.progress, std::vector<int>{0});

  // A context without a socket fails in the same way as a lost connection, by returning false.
  ctx_.socket.reset();
  EXPECT_FALSE(SendRequest(ctx_, Pattern(16), 0));
}

TEST_F(SendRequestTest, WaitBetweenFramesConsumesAnyMessageAndRemembersTheDialogClosing) {
  // 1025 bytes make two frames and so two waits, which take the first two messages in order. The
  // closing notice would be lost with its message if the wait did not note it in dialog_closed.
  controller_.Post({WM_DIALOG_CLOSED, 0, 0});
  controller_.Post({WM_UPDATE_REQUEST, 2, 0});
  controller_.Post({WM_LINK_EVENT, 0, 0});
  ASSERT_TRUE(SendRequest(ctx_, Pattern(1025), 1));
  EXPECT_TRUE(ctx_.dialog_closed);
  ASSERT_EQ(controller_.Size(), 1u);
  EXPECT_EQ(controller_.TryGet()->message, WM_LINK_EVENT);
}

TEST_F(SendRequestTest, UnansweredFramesEndTheirWaitByTheirOwnTimeOut) {
  // Nothing is posted here, so each of the two waits lasts until the 50 ms timer of its own frame
  // puts a time-out into the queue. The request goes on and still succeeds.
  ASSERT_TRUE(SendRequest(ctx_, Pattern(2048), 1));
  EXPECT_TRUE(dialog_.statuses.empty()) << "a frame's time-out inside a request reports nothing";
  EXPECT_EQ(SentFrames().size(), 2u);
}

TEST(ParseDeviceHardwareAddress, ReadsEachGroupLikeStrtolBase16) {
  struct Case {
    std::string text;
    std::array<uint8_t, 8> address;
  };
  // Each group gives the low byte of its number, so 1ff becomes ff, and zz, with no digit to read,
  // becomes 0. Reading stops at the first character that is no digit: 12g4 gives 12. An empty
  // group still fills a place, as in a--b, and a ninth group is ignored. The overflowing number
  // that ends in f0 tells saturation, which gives ff, from plain wrapping, which would give f0.
  const Case cases[] = {
      {"ff-ff-ff-ff-ff-ff", {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0, 0}},
      {"1-2-3", {1, 2, 3, 0, 0, 0, 0, 0}},
      {"01-02-03-04-05-06-07-08-09", {1, 2, 3, 4, 5, 6, 7, 8}},
      {" 1a-0x10-+7-zz-1ff-c3", {0x1a, 0x10, 0x07, 0x00, 0xff, 0xc3, 0, 0}},
      {"-2-a--b", {0x00, 0x02, 0x0a, 0x00, 0x0b, 0, 0, 0}},
      // A minus sign can never reach the number: it ends the group.
      {" -2", {0x00, 0x02, 0, 0, 0, 0, 0, 0}},
      {"12g4-5", {0x12, 0x05, 0, 0, 0, 0, 0, 0}},
      // strtol saturates at LONG_MAX, whose low byte is ff.
      {"fffffffffffffffffffffffff-1", {0xff, 0x01, 0, 0, 0, 0, 0, 0}},
      {" +1fffffffffffffffffffffff0-1", {0xff, 0x01, 0, 0, 0, 0, 0, 0}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseDeviceHardwareAddress(c.text), c.address) << '"' << c.text << '"';
  }
  // Without a '-' a group is at most 255 characters; the rest begins after one more.
  const std::string long_group = std::string(255, '0') + "x" + "ab";
  // The 255 zeros are the first group and give 0, the x is the one character passed over, and ab
  // is read as the second group.
  EXPECT_EQ(ParseDeviceHardwareAddress(long_group),
            (std::array<uint8_t, 8>{0, 0xab, 0, 0, 0, 0, 0, 0}));
}

class ReplyPathTest : public testing_wire::WireFixture {
 protected:
  void SetUp() override {
    // A request is already in flight when a test begins, with a step other than 0 and a timer
    // armed, so a test can see whether the reply path resets the one or stops the other.
    state_.step = 2;
    ASSERT_TRUE(StartReplyTimer(ctx_));
    ctx_.reply_timeout = std::chrono::milliseconds(10000);
  }
};

TEST_F(ReplyPathTest, EmptyQueueReports64AndDoesNotHandOver) {
  EXPECT_EQ(RunReplyPath(ctx_, std::nullopt), ReplyPath::kNoFrame);
  EXPECT_EQ(dialog_.statuses, std::vector<uint32_t>{64});
  EXPECT_EQ(state_.step, 2u);
}

TEST_F(ReplyPathTest, IllegalCommandFrameReports28AndNothingElse) {
  // A frame of the same length holding 01 02 is handed over in the test below, so it is the
  // content and not the shortness that is refused here.
  EXPECT_EQ(RunReplyPath(ctx_, Bytes{0xC0, 0x00, 0x00, 0xC0}), ReplyPath::kIllegalCommand);
  EXPECT_EQ(dialog_.statuses, std::vector<uint32_t>{28});
  EXPECT_EQ(state_.step, 2u);
  // Unlike the hand-over, this outcome leaves the timer armed and queues nothing for the receive
  // side, so the test has to stop the timer itself.
  EXPECT_TRUE(state_.reply_timer_armed);
  EXPECT_EQ(receive_.Size(), 0u);
  StopReplyTimer(ctx_);
}

TEST_F(ReplyPathTest, HandsOverWithTheTimerStoppedAndTheStepAsJudged) {
  struct Case {
    const char* name;
    Bytes wire;
    uint16_t step_after;
    std::vector<uint32_t> statuses;
  };
  // Only a reply that decodes and is then rejected resets the step to 0 and reports 27. The empty
  // and the undecodable frame are handed over silently with the step unchanged.
  const Case cases[] = {
      {"accepted reply", WireFrameOf(ReplyPacket(kIntegerItemTag)), 2, {}},
      {"rejected reply", WireFrameOf(ReplyPacket(0x80)), 0, {27}},
      {"empty frame", {0xC0, 0xC0}, 2, {}},
      {"undecodable frame", {0xC0, 0x01, 0x02, 0xC0}, 2, {}},
  };
  for (const Case& c : cases) {
    // The pass before may have zeroed the step and has stopped the timer, so both are set up again
    // for each case.
    state_.step = 2;
    dialog_.statuses.clear();
    ASSERT_TRUE(StartReplyTimer(ctx_));
    EXPECT_EQ(RunReplyPath(ctx_, c.wire), ReplyPath::kHandOver) << c.name;
    EXPECT_EQ(state_.step, c.step_after) << c.name;
    EXPECT_EQ(dialog_.statuses, c.statuses) << c.name;
    EXPECT_FALSE(state_.reply_timer_armed) << c.name;
  }
}

class ReplyTimeoutTest : public testing_wire::WireFixture {
 protected:
  Message NextTimeout() {
    for (;;) {
      // The limit applies to each message and not to the whole loop. Other messages are dropped on
      // the way, and a quiet queue ends in a test failure instead of a hang.
      const auto message = controller_.GetFor(std::chrono::seconds(10));
      if (!message) {
        ADD_FAILURE() << "no time-out arrived";
        return {};
      }
      if (message->message == WM_REPLY_TIMEOUT) {
        return *message;
      }
    }
  }
};

TEST_F(ReplyTimeoutTest, ExpiryReportsTheFailureCodeOfTheRequestInFlight) {
  state_.failure_code = 9;
  state_.step = 11;
  ASSERT_TRUE(StartReplyTimer(ctx_));
  const Message timeout = NextTimeout();
  // The message carries the identifier of the timer that expired, which is what lets the handler
  // match it with the timer on record.
  EXPECT_EQ(timeout.lParam, static_cast<intptr_t>(state_.reply_timer));
  HandleReplyTimeout(ctx_, timeout);
  EXPECT_EQ(dialog_.statuses, std::vector<uint32_t>{9});
  EXPECT_EQ(state_.step, 11u);
  // The same message is handled a second time on purpose: the first pass has used up the recorded
  // timer, so the list of statuses does not grow.
  HandleReplyTimeout(ctx_, timeout);
  EXPECT_EQ(dialog_.statuses, std::vector<uint32_t>{9}) << "one expiry reports once";
}

TEST_F(ReplyTimeoutTest, StaleExpiryIsDropped) {
  state_.failure_code = 9;
  ASSERT_TRUE(StartReplyTimer(ctx_));
  const TimerId answered = state_.reply_timer;
  StopReplyTimer(ctx_);
  // The expiry is made by hand, as if it had already been in the queue when the reply stopped the
  // timer. It names a timer that is no longer on record.
  HandleReplyTimeout(ctx_, {WM_REPLY_TIMEOUT, 0, static_cast<intptr_t>(answered)});

  // The first timer expires while a second one is recorded in its place.
  ASSERT_TRUE(StartReplyTimer(ctx_));
  const TimerId replaced = state_.reply_timer;
  // Only the second timer gets the long time. The first keeps its 50 ms, so it is the one that
  // expires while the other is on record.
  ctx_.reply_timeout = std::chrono::milliseconds(10000);
  ASSERT_TRUE(StartReplyTimer(ctx_));
  const Message expiry = NextTimeout();
  EXPECT_EQ(expiry.lParam, static_cast<intptr_t>(replaced));
  HandleReplyTimeout(ctx_, expiry);
  EXPECT_TRUE(dialog_.statuses.empty());
  StopReplyTimer(ctx_);
}

}  // namespace
}  // namespace ostrel
