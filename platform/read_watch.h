// A connected socket watched by its event loop for reading only.
#pragma once

#include <asio/ip/tcp.hpp>

namespace ostrel {

// A connect leaves an epoll-driven socket watched for writability too, which wakes the loop
// each time the peer takes a frame; written to directly, it needs watching for reading only.
// Where the loop waits on completions instead (Windows), there is nothing to change.
void WatchForReadingOnly(asio::ip::tcp::socket& socket);

}  // namespace ostrel
