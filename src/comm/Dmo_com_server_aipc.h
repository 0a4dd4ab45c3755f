#pragma once
// TDmoComServerAipc: lets other processes of the same user write text into the script window's
// output panes. A local socket server under the name "Vexo_AIPC" takes connections, each of which
// logs in under a name and then sends buffer records (Dx_aipc_record.h has the wire format); the
// text of "STDOUT_CLIENT" and "STDERR_CLIENT" buffers addressed to "Vexo_AIPC" goes to the sink.
//
// Where the socket lives (SocketPathFor): $VEXO_AIPC when set (a path; the program puts it into its
// own environment, so child processes find the server); otherwise "Vexo_AIPC" in the user's
// runtime directory ($XDG_RUNTIME_DIR, when it is a folder of this user that only this user can
// enter); otherwise "Vexo_AIPC-<uid>" in the temporary folder. The socket itself is created for
// this user only (QLocalServer::UserAccessOption), and a connection whose peer is another user
// is refused all the same (the kernel's peer credentials), which also keeps root's clients out
// of an ordinary user's program. A live server already on the path is left alone: this one then
// stays inactive and says why.
//
// Bounds, so that many clients or a flood of records cannot stall the GUI: at most MaxClients
// connections at a time (more are closed at once); each event-loop turn reads at most TurnBudget
// bytes over all clients, in ChunkSize slices round-robin, and leaves the rest for the next turn;
// each socket buffers at most SocketBuffer bytes, so a fast writer waits in its own write call; a
// record is at most AipcMaxFrame bytes. A record that breaks the format is dropped and its client
// disconnected.
//
// Threads: GUI thread only (the thread that creates the object, which runs the Qt event loop).
// The sink is called there.

#include "comm/Dx_aipc_record.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

class TDmoComServerAipc : public QObject {
public:
  static constexpr int MaxClients = 32;
  static constexpr int64_t TurnBudget = 256 * 1024;
  static constexpr int64_t ChunkSize = 16 * 1024;
  static constexpr int64_t SocketBuffer = 64 * 1024;

  // Receives the text of the buffers the program acts on (AipcKindStdoutClient,
  // AipcKindStderrClient), on the GUI thread. Empty texts are not passed on.
  class Sink {
  public:
    virtual ~Sink() = default;
    virtual void AipcOutput(AipcKind kind, const std::string &text) = 0;
  };

  // DataModuleCreate: starts the server on `socketPath` (empty: SocketPathFor()).
  explicit TDmoComServerAipc(const QString &socketPath = QString(), QObject *parent = nullptr);
  // DataModuleDestroy: stops the server; every connection is closed.
  ~TDmoComServerAipc() override;

  void SetSink(Sink *sink) { OutSink = sink; }

  bool IsActive() const;
  // Why the server is not active (empty when it is).
  const QString &ErrorText() const { return Error; }
  const QString &SocketPath() const { return Path; }
  // Logged-in clients, in log-in order.
  int ClientCount() const { return int(ClientList.size()); }
  QStringList ClientNames() const;

  // The socket path by the rules above.
  static QString SocketPathFor();

  // Notifications after the debug line of each event (GUI thread); unset ones are skipped.
  std::function<void(const QString &name, int count)> OnClientLogIn;
  std::function<void(const QString &name, int count)> OnClientLogOut;
  // A record was dropped and its client disconnected, with the protocol error.
  std::function<void(int error)> OnClientRejected;

private:
  struct Client {
    uint64_t Handle = 0;
    QLocalSocket *Socket = nullptr;
    DxAipcReader Reader;
    std::string Name;
    bool Queued = false;
    bool Closed = false; // the peer closed; logs out once its bytes are read
  };

  void ActiveChanged();
  void OnNewConnection();
  void OnReadyRead(Client *c);
  void OnDisconnected(Client *c);
  void ScheduleTurn();
  void Turn();
  // Reads one slice; false when the client was dropped.
  bool ReadSlice(Client *c, int64_t &budget);
  void Drop(Client *c, int error);
  void LogIn(Client *c, const std::string &name);
  void Buffer(const DxAipcBuffer &buffer);
  static bool SameUser(QLocalSocket *socket);

  QString Path;
  QString Error;
  QLocalServer *Server = nullptr;
  Sink *OutSink = nullptr;
  std::vector<std::unique_ptr<Client>> Connections;
  std::vector<uint64_t> ClientList; // handles of the logged-in clients, in log-in order
  std::deque<Client *> ReadQueue;   // clients with unread bytes, round-robin
  bool TurnScheduled = false;
  uint64_t NextHandle = 1;
};
