// Checking a packet, acting on it, applying the scripted faults and building the answer.
#include "sim/packet_response.h"

#include <string>

#include "link/slip.h"
#include "sim/reply_builder.h"
#include "sim/request_checker.h"
#include "sim/result_codes.h"

namespace ostrel {
namespace {

// Decides what the device sends for one assembled packet and fills in the log record along the
// way. RespondTo sorts packets by outcome: stray and cut-off ones are only recorded, those without
// a command_id get the fixed illegal frame, and the rest go to Answer. Answer checks the request,
// lets the device state act on it, applies the scripted faults and encodes the reply. The record
// is moved from step to step and ends up in the PacketResponse, while state and occurrence counts
// are changed in place through the caller's references.
std::vector<ItemSummary> Summarise(const std::vector<RequestItem>& items) {
  std::vector<ItemSummary> summaries;
  for (const RequestItem& item : items) {
    ItemSummary summary;
    summary.tag = item.tag;
    summary.value = item.value;
    summary.length = static_cast<uint32_t>(item.bytes.size());
    if (item.tag != 0x01) {
      summary.text = LoggableText(item.bytes);
    }
    summaries.push_back(std::move(summary));
  }
  return summaries;
}

PacketResponse Illegal(RequestRecord record) {
  PacketResponse response;
  record.reply = "illegal";
  response.record = std::move(record);
  // The constant already includes its delimiters, so it goes out without SLIP encoding.
  response.wire_frame.assign(kIllegalCommandFrame.begin(), kIllegalCommandFrame.end());
  return response;
}

// Answers a packet that carries a command_id.
PacketResponse Answer(AssembledPacket& packet, RequestRecord record, const SimOptions& options,
                      ResponderState remembered) {
  const CheckedRequest checked = CheckRequestPacket(packet.bytes, packet.bulk_flag);
  record.command_id = checked.command_id;
  record.name = checked.request ? std::string(checked.request->name) : "unknown";
  record.items = Summarise(checked.items);
  record.violations.insert(record.violations.end(), checked.violations.begin(),
                           checked.violations.end());
  const uint16_t id = checked.command_id;
  // Counted before the faults are looked up, so the first request with a command_id is occurrence
  // 1. Malformed requests count too.
  const uint32_t occurrence = ++remembered.occurrences[id];
  const auto fault = [&](FaultKind kind) {
    return FindFault(options.faults, kind, id, occurrence);
  };

  DeviceAnswer answer;
  const auto forced = fault(FaultKind::kResult);
  // The order matters. Violations from the frames or the request win over a forced result and keep
  // the request from the device state. A forced -5 also skips Handle, while a forced 3 lets Handle
  // act, keeps its data and replaces only the result.
  if (!record.violations.empty()) {
    answer.result = kResultMalformed;
  } else if (forced && *forced < 0) {
    answer.result = static_cast<int32_t>(*forced);  // refused: the device state stays
  } else {
    answer = remembered.state.Handle(checked);
    if (forced) {
      answer.result = static_cast<int32_t>(*forced);
    }
  }
  // Added after the decision above, so what the device state reports is logged without turning the
  // answer into a malformed one.
  record.violations.insert(record.violations.end(), answer.violations.begin(),
                           answer.violations.end());
  record.stored_file = answer.stored_file;

  PacketResponse response;
  response.delay = std::chrono::milliseconds(fault(FaultKind::kDelay).value_or(0));
  // Tested after Handle has run: the device may have acted on the request although its answer is
  // withheld. This fault wins over the illegal one, and both keep the delay set above.
  if (fault(FaultKind::kNoReply)) {
    record.reply = "none";
    response.record = std::move(record);
    return response;
  }
  if (fault(FaultKind::kIllegal)) {
    PacketResponse illegal = Illegal(std::move(record));
    // Illegal starts a fresh response, so the delay has to be carried over.
    illegal.delay = response.delay;
    return illegal;
  }
  ReplyContent content;
  content.result = answer.result;
  content.bad_first_item = fault(FaultKind::kBadFirstItem).has_value();
  if (answer.data) {
    content.data = std::span<const uint8_t>(*answer.data);
  }
  std::vector<uint8_t> reply = BuildReplyPacket(id, packet.bytes, content);
  record.reply = content.bad_first_item ? "bad-first-item" : "reply";
  // A cut at or beyond the reply's size changes nothing: cutting a 30-byte reply at 5 leaves 5
  // bytes, at 30 all of them. The cut comes before the link frame is built, so that frame's length
  // and checksum match the shortened packet.
  if (const auto cut = fault(FaultKind::kTruncate);
      cut && *cut < static_cast<int64_t>(reply.size())) {
    reply.resize(static_cast<size_t>(*cut));
    record.reply = "truncated";
  }
  record.result = answer.result;
  auto wire = SlipEncode(BuildReplyLinkFrame(reply, packet.source, options.own_address));
  if (wire) {
    response.wire_frame = std::move(*wire);
  } else {
    response.ends_connection = true;
  }
  response.record = std::move(record);
  return response;
}

}  // namespace

PacketResponse RespondTo(AssembledPacket& packet, uint32_t connection, bool silent,
                         const SimOptions& options, ResponderState remembered) {
  RequestRecord record;
  record.time = std::chrono::system_clock::now();
  record.connection = connection;
  record.frames = packet.frames;
  record.packet_length = packet.packet_length;
  // Moved out of the packet before it is answered, so from here on the record is the place to look
  // for violations.
  record.violations = std::move(packet.violations);
  record.name = "none";

  PacketResponse response;
  if (packet.outcome == PacketOutcome::kStray || packet.outcome == PacketOutcome::kCutOff) {
    record.reply = packet.outcome == PacketOutcome::kCutOff ? "closed" : "none";
    response.record = std::move(record);
    return response;
  }
  if (packet.outcome == PacketOutcome::kUnreadable || packet.bytes.size() < 2) {
    // Without a command_id there is nothing to echo; the device calls it illegal.
    if (packet.bytes.size() < 2 && packet.outcome != PacketOutcome::kUnreadable) {
      record.violations.push_back("a packet of " + std::to_string(packet.bytes.size()) +
                                  " bytes carries no command_id");
    }
    response = Illegal(std::move(record));
  } else {
    response = Answer(packet, std::move(record), options, remembered);
  }
  // Applied last, so that the request has been counted and handled as usual. Responses that
  // already send nothing keep their own wording in the record.
  if (silent && !response.wire_frame.empty()) {
    // The log says what went out, and that was nothing.
    response.wire_frame.clear();
    response.record.reply = "none";
    response.record.result.reset();
  }
  return response;
}

}  // namespace ostrel
