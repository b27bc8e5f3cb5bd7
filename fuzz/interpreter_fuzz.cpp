// Judges the input as a reply packet to every command id, with a dialog that records and a
// real receive mailbox: no read outside the reply or the lent value-2 buffer, and the outcome
// keeps to the rules whatever the bytes say.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/mailbox.h"
#include "platform/messages.h"
#include "platform/timer_service.h"
#include "protocol/dialog_view.h"
#include "protocol/engine_state.h"
#include "protocol/reply_interpreter.h"

namespace {

constexpr size_t kIdAt = 1;
constexpr size_t kFirstTagAt = 14;
constexpr size_t kWholeFirstItem = 19;
constexpr uint8_t kIntegerItemTag = 4;
constexpr uint8_t kValue2Length = 29;

class RecordingDialog : public ostrel::DialogView {
 public:
  void ReportStatus(uint32_t code) override { statuses.push_back(code); }
  void SetProgress(int) override {}
  void SetStatusText(std::string_view) override {}
  std::vector<uint32_t> statuses;
};

size_t CloseOrders(ostrel::Mailbox& receive) {
  size_t orders = 0;
  while (const auto message = receive.TryGet()) {
    if (message->message != ostrel::WM_LINK_CONTROL ||
        message->wParam != static_cast<uintptr_t>(ostrel::LinkControl::kClose)) {
      std::abort();
    }
    ++orders;
  }
  return orders;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ostrel::Mailbox controller;
  static ostrel::TimerService timers;
  static ostrel::Mailbox receive;

  // Every id a request has, the ids around them, and the highest.
  static constexpr auto kIds = [] {
    std::array<uint8_t, 26> ids{};
    for (uint8_t i = 0; i < 25; ++i) {
      ids[i] = i;
    }
    ids[25] = 0xFF;
    return ids;
  }();

  std::vector<uint8_t> reply(data, data + size);
  for (const uint8_t id : kIds) {
    if (reply.size() > kIdAt) {
      reply[kIdAt] = id;
    }
    ostrel::EngineState state;
    // Exactly n + 1 bytes on the heap, so a copy of one byte too many is caught.
    const auto value2 = std::make_unique<uint8_t[]>(kValue2Length + 1);
    state.value2_buffer = value2.get();
    state.value2_length = kValue2Length;
    RecordingDialog dialog;
    ostrel::TransactionContext ctx{.state = state, .controller = controller, .timers = timers};
    ctx.receive = &receive;
    ctx.dialog = &dialog;

    const bool go_on = ostrel::InterpretReply(ctx, reply);
    const size_t orders = CloseOrders(receive);

    // At most one status, and a close order only together with a stop.
    if (dialog.statuses.size() > 1 || orders > 1 || (orders == 1 && go_on)) {
      std::abort();
    }
    const bool judged = reply.size() >= kWholeFirstItem && reply[kFirstTagAt] == kIntegerItemTag;
    if (!judged) {
      // Status 27 and stop, but the connection stays.
      if (go_on || orders != 0 || dialog.statuses != std::vector<uint32_t>{27}) {
        std::abort();
      }
      continue;
    }
    const uint8_t judged_id = reply[kIdAt];
    if ((judged_id == 0 || judged_id > 22) && (!go_on || orders != 0 || !dialog.statuses.empty())) {
      std::abort();  // ids beyond the request set are passed over
    }
    // A failing answer out of turn stops and closes, without a status of its own.
    const bool out_of_turn =
        judged_id == 3 || judged_id == 7 || (judged_id >= 10 && judged_id <= 21 && judged_id != 13);
    if (out_of_turn && (!dialog.statuses.empty() || go_on == (orders == 1))) {
      std::abort();
    }
    // A stored text holds only bytes the reply carried.
    for (const auto* text : {&state.device_name, &state.device_version}) {
      if (*text && (*text)->size() > reply.size()) {
        std::abort();
      }
    }
  }
  return 0;
}
