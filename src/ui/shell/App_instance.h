#pragma once
// Single instance per user. The first start listens on a local socket named after the instance
// identifier and the user; a second start hands its arguments over and ends without activating the
// first one itself. The first instance receives them on the GUI thread as CmdLineReceived.
//
// Threads: GUI thread only (the server and its sockets live in the thread that created the object).

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLocalSocket;

class DAppInstances : public QObject {
  Q_OBJECT
public:
  static constexpr const char *DefaultId = "Brevicor_Vexo2";

  enum CheckResult : int {
    Registered = 0, // this is the first instance; later starts will hand over to it
    HandedOver = 1, // another instance took the arguments: end now
    Failed = -1,    // neither possible (socket error); the caller runs on as its own instance
  };

  explicit DAppInstances(const QString &id = QString::fromLatin1(DefaultId), QObject *parent = nullptr);
  ~DAppInstances() override;

  // Hands `args` to a running instance or registers this one. Serialised against a second start
  // running the same check at the same moment by a lock file.
  int Check(const QStringList &args);

  // Name of the local socket: the identifier plus the user id, so users do not see each other.
  QString ServerName() const { return LocalServerName; }

  // Largest hand-over message accepted; anything bigger is dropped as malformed.
  static constexpr int MaxMessageBytes = 256 * 1024;
  static constexpr quint32 MaxArgs = 4096;

signals:
  void CmdLineReceived(const QStringList &args);

private:
  int HandOver(const QStringList &args);
  int Listen();
  void OnNewConnection();
  void OnReadyRead(QLocalSocket *socket);

  QString Id;
  QString LocalServerName;
  std::unique_ptr<QLocalServer> Server;
};
