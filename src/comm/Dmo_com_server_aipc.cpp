/*
 * Runs a local-socket server on the GUI thread that accepts connections only from the same user,
 * up to MaxClients, and reads their records in budgeted round-robin turns. OnNewConnection
 * registers each Client and hooks its readyRead and disconnected signals to OnReadyRead, which
 * queues the client once and posts a Turn. Turn reads ChunkSize slices through ReadSlice until
 * TurnBudget bytes are spent, re-queues clients that still have bytes, and posts itself again
 * while the queue is not empty. ReadSlice feeds the client's reader and hands log-in records to
 * LogIn, buffer records to Buffer and a bad record to Drop, which unlinks the client from the
 * queue, the log-in list and Connections.
 */
#include "comm/Dmo_com_server_aipc.h"

#include "base/App_debug.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

// The user's runtime directory, when it is one: a folder of this user that nobody else can enter.
QString PrivateRuntimeDir() {
  // An unset or empty variable gives an empty result, which SocketPathFor takes as no usable
  // runtime directory.
  const QByteArray dir = qgetenv("XDG_RUNTIME_DIR");
  if (dir.isEmpty()) return QString();
  struct stat st {};
  if (::stat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return QString();
  // The folder qualifies only when stat succeeds, it is a directory, this effective user owns it
  // and group and others have no permission bits at all; any such bit, even read alone, rejects
  // it.
  if (st.st_uid != ::geteuid() || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) return QString();
  return QString::fromLocal8Bit(dir);
}

} // namespace

QString TDmoComServerAipc::SocketPathFor() {
  const QString env = qEnvironmentVariable("VEXO_AIPC");
  if (!env.isEmpty()) return env;
  const QString runtime = PrivateRuntimeDir();
  if (!runtime.isEmpty()) return QDir(runtime).filePath(QString::fromLatin1(AipcServerName));
  // The effective uid in the name keeps users apart in the shared temporary folder, e.g. uid 1000
  // gives "Vexo_AIPC-1000".
  return QDir(QDir::tempPath())
      .filePath(QStringLiteral("%1-%2").arg(QString::fromLatin1(AipcServerName)).arg(::geteuid()));
}

TDmoComServerAipc::TDmoComServerAipc(const QString &socketPath, QObject *parent)
    : QObject(parent), Path(socketPath.isEmpty() ? SocketPathFor() : socketPath) {
  DebugPrintLevel("ComServerApic: DataModuleCreate\n");
  // Parented to this object, so Qt frees it with the object; the destructor body still runs before
  // that and can use it.
  Server = new QLocalServer(this);
  Server->setSocketOptions(QLocalServer::UserAccessOption);
  Server->setMaxPendingConnections(MaxClients);
  connect(Server, &QLocalServer::newConnection, this, &TDmoComServerAipc::OnNewConnection);

  // An existing path that accepts a connection within 500 ms belongs to a live server: Error is
  // set and this server stays inactive; one that does not answer is taken as stale.
  if (QFileInfo::exists(Path)) {
    // Another program of this user may serve here; a stale socket of one that ended is replaced.
    QLocalSocket probe;
    probe.connectToServer(Path);
    if (probe.waitForConnected(500)) {
      probe.abort();
      Error =
          QCoreApplication::translate("TDmoComServerAipc", "Another program serves the output IPC socket %1.")
              .arg(Path);
      DebugPrint("OutServerApic: %s\n", Error.toUtf8().constData());
      return;
    }
    // Removing the stale socket file lets listen bind the same path.
    QLocalServer::removeServer(Path);
  }
  if (!Server->listen(Path)) {
    Error = QCoreApplication::translate("TDmoComServerAipc", "The output IPC socket %1 cannot be created: %2")
                .arg(Path, Server->errorString());
    DebugPrint("OutServerApic: %s\n", Error.toUtf8().constData());
    return;
  }
  ActiveChanged();
}

TDmoComServerAipc::~TDmoComServerAipc() {
  // The queue is emptied first so it holds no pointers to the Clients freed below; signals are cut
  // before abort so that no disconnected signal reaches OnDisconnected for a client being torn
  // down.
  ReadQueue.clear();
  for (auto &c : Connections) {
    QObject::disconnect(c->Socket, nullptr, this, nullptr);
    c->Socket->abort();
    delete c->Socket;
  }
  Connections.clear();
  ClientList.clear();
  if (Server->isListening()) {
    Server->close();
    ActiveChanged();
  }
  DebugPrintLevel("ComServerApic: DataModuleDestroy\n");
}

bool TDmoComServerAipc::IsActive() const {
  return Server->isListening();
}

QStringList TDmoComServerAipc::ClientNames() const {
  QStringList names;
  // Walks ClientList so names come in log-in order; a handle with no matching connection adds
  // nothing.
  for (uint64_t h : ClientList)
    for (const auto &c : Connections)
      if (c->Handle == h) names << QString::fromStdString(c->Name);
  return names;
}

void TDmoComServerAipc::ActiveChanged() {
  DebugPrintLevel("OutServerApic: ActiveChanged\n");
}

bool TDmoComServerAipc::SameUser(QLocalSocket *socket) {
  // Asks the kernel for the peer's credentials; a socket without a descriptor or a failing query
  // counts as another user, so the connection is refused.
  struct ucred cred {};
  socklen_t len = sizeof cred;
  const int fd = int(socket->socketDescriptor());
  if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid();
}

void TDmoComServerAipc::OnNewConnection() {
  // Drains every pending connection, since one newConnection signal may stand for several.
  while (QLocalSocket *socket = Server->nextPendingConnection()) {
    if (!SameUser(socket)) {
      DebugPrint("OutServerApic: connection of another user refused\n");
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // The limit counts all connections, logged in or not.
    if (int(Connections.size()) >= MaxClients) {
      DebugPrint("OutServerApic: connection refused, %d clients connected\n", MaxClients);
      socket->abort();
      socket->deleteLater();
      continue;
    }
    auto client = std::make_unique<Client>();
    Client *c = client.get();
    c->Handle = NextHandle++;
    c->Socket = socket;
    // Taken out of the server's ownership: from here the socket is freed only by Drop or the
    // destructor.
    socket->setParent(nullptr);
    socket->setReadBufferSize(SocketBuffer);
    Connections.push_back(std::move(client));
    // The lambdas capture the raw Client pointer; it stays usable because Drop and the destructor
    // cut these connections (receiver this) before the Client is erased.
    connect(socket, &QLocalSocket::readyRead, this, [this, c] { OnReadyRead(c); });
    connect(socket, &QLocalSocket::disconnected, this, [this, c] { OnDisconnected(c); });
    // Bytes that arrived before the signals were connected raise no readyRead, so they are queued
    // now.
    if (socket->bytesAvailable() > 0) OnReadyRead(c);
  }
}

void TDmoComServerAipc::OnReadyRead(Client *c) {
  // Queued keeps a client in ReadQueue at most once, however many readyRead signals arrive before
  // its turn.
  if (!c->Queued) {
    c->Queued = true;
    ReadQueue.push_back(c);
  }
  ScheduleTurn();
}

void TDmoComServerAipc::ScheduleTurn() {
  if (TurnScheduled) return;
  TurnScheduled = true;
  // A posted call, not a loop: whatever else waits in the event queue runs between two turns.
  QTimer::singleShot(0, this, [this] { Turn(); });
}

void TDmoComServerAipc::Turn() {
  // Cleared first, so a ScheduleTurn called while this turn runs posts a fresh one.
  TurnScheduled = false;
  int64_t budget = TurnBudget;
  // Example: two clients with 100 KiB each and a 256 KiB budget get 16 KiB slices in turn until
  // both are empty after 200 KiB; a third client would share the remaining 56 KiB, and anything
  // left waits for the next turn.
  while (budget > 0 && !ReadQueue.empty()) {
    Client *c = ReadQueue.front();
    ReadQueue.pop_front();
    c->Queued = false;
    if (!ReadSlice(c, budget)) continue; // dropped
    // A readyRead handled meanwhile has queued it already; pushing it again would break the
    // at-most-once rule.
    if (c->Queued) continue;             // queued again meanwhile
    if (c->Socket->bytesAvailable() > 0) {
      c->Queued = true;
      ReadQueue.push_back(c);
    } else if (c->Closed) {
      Drop(c, 0);
    }
  }
  // Clients left unread because the budget ran out get another posted turn.
  if (!ReadQueue.empty()) ScheduleTurn();
}

bool TDmoComServerAipc::ReadSlice(Client *c, int64_t &budget) {
  // The slice is the smallest of the socket's unread bytes, ChunkSize and the remaining budget;
  // with nothing to read the client is kept and true returned.
  const int64_t want = std::min<int64_t>({c->Socket->bytesAvailable(), ChunkSize, budget});
  if (want <= 0) return true;
  QByteArray bytes = c->Socket->read(want);
  budget -= bytes.size();
  c->Reader.Append(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
  DxAipcMessage msg;
  for (;;) {
    // Next gives 0 when no full record is buffered, a negative protocol error for a bad record and
    // otherwise a record in msg; every complete record of the appended bytes is handled before
    // returning, and a partial one waits in the reader for the next slice.
    const int rc = c->Reader.Next(msg);
    if (rc == 0) return true;
    if (rc < 0) {
      Drop(c, rc);
      return false;
    }
    if (msg.Type == AipcTypeLogIn)
      LogIn(c, msg.Name);
    else
      Buffer(msg.Buffer);
  }
}

void TDmoComServerAipc::LogIn(Client *c, const std::string &name) {
  c->Name = name;
  ClientList.push_back(c->Handle);
  DebugPrintLevel("OutServerApic: ClientLogIn Name=%s Count=%d\n", name.c_str(), int(ClientList.size()));
  if (OnClientLogIn) OnClientLogIn(QString::fromStdString(name), int(ClientList.size()));
}

void TDmoComServerAipc::Buffer(const DxAipcBuffer &buffer) {
  // Only buffers addressed to this server's name and of the two client output kinds reach the
  // sink; all others are skipped silently.
  if (buffer.Target != AipcServerName) return;
  const AipcKind kind = AipcKindOf(buffer.Kind);
  if (kind != AipcKindStdoutClient && kind != AipcKindStderrClient) return;
  if (buffer.Text.empty() || !OutSink) return;
  OutSink->AipcOutput(kind, buffer.Text);
}

void TDmoComServerAipc::OnDisconnected(Client *c) {
  // What the client wrote before it closed is still in the socket (at most SocketBuffer bytes):
  // the turns read it, then the client logs out.
  c->Closed = true;
  // Going through OnReadyRead lets a Turn read the leftover bytes first; Turn then drops the
  // client once Closed is set and nothing is unread.
  OnReadyRead(c);
}

void TDmoComServerAipc::Drop(Client *c, int error) {
  if (error != 0) {
    DebugPrint("OutServerApic: client Name=%s disconnected, bad record (%d)\n", c->Name.c_str(), error);
    if (OnClientRejected) OnClientRejected(error);
  }
  // Removes every occurrence from the queue so no later turn touches the freed Client.
  ReadQueue.erase(std::remove(ReadQueue.begin(), ReadQueue.end(), c), ReadQueue.end());
  if (c->Reader.LoggedIn()) {
    const auto it = std::find(ClientList.begin(), ClientList.end(), c->Handle);
    if (it != ClientList.end()) {
      DebugPrintLevel("OutServerApic: Client %d Name=%s deleted\n", int(it - ClientList.begin()),
                      c->Name.c_str());
      ClientList.erase(it);
    }
    DebugPrintLevel("OutServerApic: ClientLogOut Name=%s Count=%d\n", c->Name.c_str(),
                    int(ClientList.size()));
  }
  // Name, log-in state and socket are taken before Connections.erase frees the Client; the log-out
  // callback runs last, so the count it gets already excludes this client.
  const QString name = QString::fromStdString(c->Name);
  const bool loggedIn = c->Reader.LoggedIn();
  QLocalSocket *socket = c->Socket;
  QObject::disconnect(socket, nullptr, this, nullptr);
  socket->abort();
  // deleteLater leaves the freeing of the socket to the event loop.
  socket->deleteLater();
  Connections.erase(std::find_if(Connections.begin(), Connections.end(),
                                 [c](const std::unique_ptr<Client> &p) { return p.get() == c; }));
  if (loggedIn && OnClientLogOut) OnClientLogOut(name, ClientCount());
}
