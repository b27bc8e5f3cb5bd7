// The program asks to run ahead of ordinary ones while it has a device's work in hand.
#pragma once

namespace ostrel {

// Without privileges the system refuses, which is the usual case and harmless: the device
// work only waits on the network.
void RaiseProcessPriority();

}  // namespace ostrel
