// Completion ports report what was asked for and watch nothing else.
#include "platform/read_watch.h"

namespace ostrel {

void WatchForReadingOnly(asio::ip::tcp::socket&) {}

}  // namespace ostrel
