// Re-registering a connected socket with its reactor, for reading only.
#include "platform/read_watch.h"

#include <unistd.h>

namespace ostrel {

void WatchForReadingOnly(asio::ip::tcp::socket& socket) {
  std::error_code released;
  const auto native = socket.release(released);
  if (!released) {
    socket.assign(asio::ip::tcp::v4(), native, released);
    if (released) ::close(native);
  }
}

}  // namespace ostrel
