// A later copy's request that the running copy come to the front, over a local socket.
#include "app/front_request.h"

#include <QLocalSocket>
#include <utility>

namespace ostrel {
namespace {

constexpr int kConnectTimeoutMs = 2000;

}  // namespace

FrontRequestServer::FrontRequestServer(const std::string& socket_path,
                                       std::function<void()> come_to_front)
    : come_to_front_(std::move(come_to_front)) {
  const QString path = QString::fromStdString(socket_path);
  // We hold the single-copy lock, so a socket file left there belongs to a copy that died.
  QLocalServer::removeServer(path);
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  QObject::connect(&server_, &QLocalServer::newConnection, &server_, [this] {
    while (QLocalSocket* client = server_.nextPendingConnection()) {
      client->disconnectFromServer();
      client->deleteLater();
      come_to_front_();
    }
  });
  // Without the socket the program still works; only the front request goes unheard.
  server_.listen(path);
}

void AskRunningCopyToFront(const std::string& socket_path) {
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(socket_path));
  if (socket.waitForConnected(kConnectTimeoutMs)) {
    socket.disconnectFromServer();
  }
}

}  // namespace ostrel
