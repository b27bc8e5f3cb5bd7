// Chaos: each connection of each device meets at most one fault, drawn reproducibly from a seed,
// the device's place in the fleet and the connection's number.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "sim/fault_rules.h"

namespace ostrel {

struct SimOptions;

inline constexpr double kDefaultChaosRate = 0.3;

struct ChaosSettings {
  uint64_t seed = 0;
  double rate = kDefaultChaosRate;  // the share of connections that meet a fault, 0 to 1
  uint32_t device = 0;              // the device's place among those the simulator serves
  bool report = false;              // each fault drawn is also written to standard error
};
// The longest delay drawn; an engine with a shorter reply time-out sees some of them as silence.
inline constexpr int64_t kMaxChaosDelayMs = 2000;
// Stalls and dropped connections come within this many frames of a connection: anywhere in a
// 1 MiB image.
inline constexpr uint32_t kMaxChaosFrames = 1200;

enum class ChaosKind {
  kNone,
  kDelay,       // a request's answer held back
  kNoReply,     // a request acknowledged and never answered
  kStall,       // silence after some frames, reading on
  kDrop,        // the connection closed on some frame
  kRefusal,     // a request answered with a result other than success
  kJunkItem,    // a reply whose first item is octets
  kIllegal,     // the illegal-command frame as the reply
  kTruncate,    // a reply packet cut short, so that it cannot be unwrapped
  kByteByByte,  // every byte of the connection written alone
  kStrayBytes,  // stray bytes before every reply frame
  kEarlyReply,  // a long request answered on its first frame
  kExtraAcks,   // every frame of a long request acknowledged more than once
};

struct ChaosFault {
  ChaosKind kind = ChaosKind::kNone;
  uint16_t command_id = 0;  // of the request it hits, for faults that hit one
  uint32_t nth = 1;         // that request's n-th time on the connection
  int64_t value = 0;        // milliseconds, result, frames, bytes or acknowledgements
  friend bool operator==(const ChaosFault&, const ChaosFault&) = default;
};

// A pure function of its arguments, the same on every platform.
ChaosFault DrawChaosFault(uint64_t seed, uint32_t device, uint32_t connection, double rate);

// The connection's options: the device's with the fault added. `seen` holds the requests the
// device has had before this connection, per command_id, as the fault rules count them.
void ApplyChaosFault(const ChaosFault& fault, const std::map<uint16_t, uint32_t>& seen,
                     SimOptions& options);

// "delay REQ_GET_VERSION@2 by 800 ms"; empty for kNone.
std::string ChaosFaultText(const ChaosFault& fault);
// The single-fault options that give one device the same fault on a connection that follows
// the same requests: "--delay REQ_GET_VERSION@5=800".
std::string ChaosReplayOptions(const ChaosFault& fault, const std::map<uint16_t, uint32_t>& seen);

}  // namespace ostrel
