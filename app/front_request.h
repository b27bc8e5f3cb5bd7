// A later copy's request that the running copy come to the front, over a local socket.
#pragma once

#include <QLocalServer>
#include <functional>
#include <string>

namespace ostrel {

// Listens for as long as it lives; every connection is one request.
class FrontRequestServer {
 public:
  FrontRequestServer(const std::string& socket_path, std::function<void()> come_to_front);
  FrontRequestServer(const FrontRequestServer&) = delete;
  FrontRequestServer& operator=(const FrontRequestServer&) = delete;

 private:
  QLocalServer server_;
  std::function<void()> come_to_front_;
};

// Best effort and brief: a first copy that does not answer leaves the second to end anyway.
void AskRunningCopyToFront(const std::string& socket_path);

}  // namespace ostrel
