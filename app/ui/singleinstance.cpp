#include "app/ui/singleinstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QVariant>
#include <cerrno>

#include "platform/win32/mutex.h"
#include "platform/system/paths.h"

namespace ui {

namespace {

constexpr int kWaitMs = 3000;
constexpr int kReceiveMs = 5000;

// Holds the instance lock (flock) for its lifetime.
class InstanceLock {
 public:
  explicit InstanceLock(const QString& path) {
    // Never through a link planted under the name.
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd_ < 0) return;
    int rc;
    while ((rc = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace

QString InstanceFolder() {
  // The user's runtime folder, checked: owned by the user, 0700, not a link.
  const std::string folder = platform::RuntimeFolder();
  return folder.empty() ? QString() : QString::fromStdString(folder);
}

QByteArray RawCommandLine(const std::vector<std::string>& args) {
  QByteArray line;
  for (const std::string& arg : args) {
    if (!line.isEmpty()) line += ' ';
    line += '"';
    line += QByteArray::fromStdString(arg);
    line += '"';
  }
  return line;
}

std::string HandOffPath(const QByteArray& text) {
  const qsizetype prefix = static_cast<qsizetype>(sizeof kHandOffPrefix) - 1;
  if (!text.startsWith(kHandOffPrefix) || text.size() <= prefix + 1) return {};
  // The prefix and the opening quote go in front, the closing quote at the end.
  return text.mid(prefix + 1, text.size() - prefix - 2).toStdString();
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();
}

SingleInstance::Role SingleInstance::Start(const QByteArray& handOff) {
  const QString folder = InstanceFolder();
  if (folder.isEmpty()) return Role::Alone;
  InstanceLock lock(folder + QStringLiteral("/kelvidor.lock"));
  if (!lock.held()) return Role::Alone;
  const QString socketPath = folder + QStringLiteral("/kelvidor.sock");

  QLocalSocket socket;
  socket.connectToServer(socketPath);
  if (socket.waitForConnected(kWaitMs)) {
    socket.write(handOff);
    socket.waitForBytesWritten(kWaitMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kWaitMs);
    return Role::HandedOff;
  }

  // Nobody answers: a socket left by an instance that died is removed.
  QLocalServer::removeServer(socketPath);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(socketPath)) {
    delete server_;
    server_ = nullptr;
    return Role::Alone;
  }
  connect(server_, &QLocalServer::newConnection, this, &SingleInstance::Accept);
  return Role::First;
}

void SingleInstance::Accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    // The text gathers in a property of the socket until the sender closes.
    const auto gather = [socket] {
      QByteArray text = socket->property("text").toByteArray() + socket->readAll();
      if (text.size() > kMaxHandOff) {
        socket->setProperty("dropped", true);
        text.clear();
        socket->abort();
      }
      socket->setProperty("text", text);
    };
    const auto finish = [this, socket, gather] {
      if (socket->property("finished").toBool()) return;
      socket->setProperty("finished", true);
      if (!socket->property("dropped").toBool()) gather();
      const bool dropped = socket->property("dropped").toBool();
      const QByteArray text = socket->property("text").toByteArray();
      socket->deleteLater();
      if (!dropped) emit HandOffReceived(text);
    };
    connect(socket, &QLocalSocket::readyRead, socket, gather);
    connect(socket, &QLocalSocket::disconnected, this, finish);
    // A sender that never finishes is dropped.
    QTimer::singleShot(kReceiveMs, socket, [socket] {
      socket->setProperty("dropped", true);
      socket->abort();
    });
    if (socket->state() == QLocalSocket::UnconnectedState) finish();
  }
}

}  // namespace ui
