// What the device does about one packet it has received: the answer it sends, how long it
// holds it back, and what its log says.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

#include "sim/device_state.h"
#include "sim/packet_assembler.h"
#include "sim/request_log.h"
#include "sim/sim_options.h"

namespace ostrel {

struct PacketResponse {
  RequestRecord record;
  std::vector<uint8_t> wire_frame;     // empty when nothing goes out
  std::chrono::milliseconds delay{0};  // a scripted delay before the answer, or before its record
  bool ends_connection = false;        // the reply could not be encoded
};

// Where a device keeps what it remembers across the packets of a connection and across
// connections.
struct ResponderState {
  DeviceState& state;                         // this connection's
  std::map<uint16_t, uint32_t>& occurrences;  // requests seen per command_id, device-wide
};

// `silent`: the connection has fallen silent; the device acts on the packet but sends nothing,
// and the record says so.
PacketResponse RespondTo(AssembledPacket& packet, uint32_t connection, bool silent,
                         const SimOptions& options, ResponderState remembered);

}  // namespace ostrel
