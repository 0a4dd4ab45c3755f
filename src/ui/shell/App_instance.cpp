#include "shell/App_instance.h"

#include <QDataStream>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <unistd.h>

namespace {

constexpr quint32 HandOverMagic = 0x56584f32; // "VXO2"
constexpr int ConnectTimeoutMs = 1000;
constexpr int WriteTimeoutMs = 3000;

QByteArray EncodeArgs(const QStringList &args) {
  QByteArray payload;
  {
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << HandOverMagic << args;
  }
  QByteArray frame;
  QDataStream out(&frame, QIODevice::WriteOnly);
  out.setVersion(QDataStream::Qt_6_0);
  out << quint32(payload.size());
  frame.append(payload);
  return frame;
}

} // namespace

DAppInstances::DAppInstances(const QString &id, QObject *parent)
    : QObject(parent), Id(id), LocalServerName(id + QLatin1Char('-') + QString::number(::getuid())) {}

DAppInstances::~DAppInstances() = default;

int DAppInstances::Check(const QStringList &args) {
  // Two programs started at once must not both decide they are first.
  QLockFile lock(QDir::temp().filePath(LocalServerName + QLatin1String(".lock")));
  lock.setStaleLockTime(10000);
  const bool locked = lock.tryLock(5000);
  if (HandOver(args) == HandedOver) return HandedOver;
  const int rc = Listen();
  if (locked) lock.unlock();
  return rc;
}

int DAppInstances::HandOver(const QStringList &args) {
  QLocalSocket socket;
  socket.connectToServer(LocalServerName);
  if (!socket.waitForConnected(ConnectTimeoutMs)) return Failed;
  socket.write(EncodeArgs(args));
  if (!socket.waitForBytesWritten(WriteTimeoutMs) && socket.bytesToWrite() > 0) return Failed;
  // The first instance answers with one byte once it has the whole message; without that the
  // arguments may still be in flight when this process ends.
  socket.waitForReadyRead(WriteTimeoutMs);
  socket.disconnectFromServer();
  return HandedOver;
}

int DAppInstances::Listen() {
  Server = std::make_unique<QLocalServer>();
  Server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!Server->listen(LocalServerName)) {
    // Nobody answered the connect above, so the socket file is left over from a program that died.
    QLocalServer::removeServer(LocalServerName);
    if (!Server->listen(LocalServerName)) {
      Server.reset();
      return Failed;
    }
  }
  connect(Server.get(), &QLocalServer::newConnection, this, &DAppInstances::OnNewConnection);
  return Registered;
}

void DAppInstances::OnNewConnection() {
  while (QLocalSocket *socket = Server->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
    if (socket->bytesAvailable() > 0) OnReadyRead(socket);
  }
}

void DAppInstances::OnReadyRead(QLocalSocket *socket) {
  if (socket->bytesAvailable() < qint64(sizeof(quint32))) return;
  QByteArray head = socket->peek(sizeof(quint32));
  QDataStream hs(head);
  quint32 size = 0;
  hs >> size;
  if (size > quint32(MaxMessageBytes)) {
    socket->abort();
    return;
  }
  if (socket->bytesAvailable() < qint64(sizeof(quint32) + size)) return; // wait for the rest
  socket->read(sizeof(quint32));
  const QByteArray payload = socket->read(size);
  QDataStream in(payload);
  in.setVersion(QDataStream::Qt_6_0);
  quint32 magic = 0;
  quint32 count = 0;
  in >> magic >> count;
  // The list is read element by element: Qt's own list reader would reserve whatever count the
  // message claims before looking at the data.
  QStringList args;
  const bool plausible = in.status() == QDataStream::Ok && magic == HandOverMagic && count <= MaxArgs;
  for (quint32 i = 0; plausible && i < count && in.status() == QDataStream::Ok; ++i) {
    QString arg;
    in >> arg;
    args.append(arg);
  }
  if (!plausible || in.status() != QDataStream::Ok) {
    socket->abort();
    return;
  }
  socket->write("\x01", 1);
  socket->flush();
  emit CmdLineReceived(args);
}
