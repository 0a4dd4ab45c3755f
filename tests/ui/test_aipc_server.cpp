// The output IPC server with real client processes (python3 with the qz client): what reaches the
// panes, log-in bookkeeping, bad records, the client bound, and who may connect at all.
#include "comm/Dmo_com_server_aipc.h"

#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

// Records every output in arrival order; Joined concatenates the texts of one kind, so a test can
// compare a whole stream however the client split its writes.
struct TestSink : TDmoComServerAipc::Sink {
  std::vector<std::pair<AipcKind, std::string>> Got;
  void AipcOutput(AipcKind kind, const std::string &text) override { Got.emplace_back(kind, text); }
  std::string Joined(AipcKind kind) const {
    std::string s;
    for (const auto &[k, t] : Got)
      if (k == kind) s += t;
    return s;
  }
};

// Serves both as the wait for a process to finish and as the timeout of every QTRY loop.
constexpr int Patience = 30000; // ms a client process may take on a loaded machine

} // namespace

class TestAipcServer : public QObject {
  Q_OBJECT

  QTemporaryDir Dir;
  // All tests share this path, but each one builds its server locally, so that server is gone
  // before the next test binds the path.
  QString SocketPath() const { return Dir.filePath("aipc.sock"); }

  // A python3 client; `code` runs after "from qz import aipc".
  std::unique_ptr<QProcess> StartClient(const QString &code) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The client package is imported straight from the source tree, and the socket path reaches
    // the client through VEXO_AIPC.
    env.insert("PYTHONPATH", VEXO_SOURCE_DIR "/python");
    env.insert("VEXO_AIPC", SocketPath());
    p->setProcessEnvironment(env);
    // The client's standard error goes to the test log, so a Python traceback stays visible.
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start("python3", {"-c", "import sys\nfrom qz import aipc\n" + code});
    return p;
  }

  // A timeout and a nonzero exit, such as an uncaught Python exception, both count as failure.
  static bool Finished(QProcess &p) { return p.waitForFinished(Patience) && p.exitCode() == 0; }

private slots:
  void initTestCase() { QVERIFY(Dir.isValid()); }

  void textOfBothKindsReachesItsPane() {
    TDmoComServerAipc server(SocketPath());
    QVERIFY2(server.IsActive(), qPrintable(server.ErrorText()));
    TestSink sink;
    server.SetSink(&sink);
    auto p = StartClient("c = aipc.Client('hello-client')\n"
                         "c.write_stdout('hello\\n')\n"
                         "c.write(aipc.STDOUT, 'elsewhere\\n', target='other')\n"
                         "c.write('*SimpleText', 'reserved\\n')\n"
                         "c.write('STDOUT_COM_SERVER', 'accepted, nothing done\\n')\n"
                         "c.write_stdout('')\n"
                         "c.close()\n"
                         "aipc.redirect('redirected')\n"
                         "print('via print')\n"
                         "print('to the error pane', file=sys.stderr)\n");
    QVERIFY(Finished(*p));
    // Records can still be waiting in the socket after the process has exited; the error line is
    // written last, so the checks below wait until it has arrived.
    QTRY_COMPARE_WITH_TIMEOUT(sink.Joined(AipcKindStderrClient), std::string("to the error pane\n"),
                              Patience);
    QCOMPARE(sink.Got.front(), std::make_pair(AipcKindStdoutClient, std::string("hello\n")));
    // Another target, a reserved kind, the accepted kind without effect and the empty text: nothing.
    QCOMPARE(sink.Joined(AipcKindStdoutClient), std::string("hello\nvia print\n"));
    QTRY_COMPARE_WITH_TIMEOUT(server.ClientCount(), 0, Patience);
  }

  void twoClientsOfOneNameBothCount() {
    TDmoComServerAipc server(SocketPath());
    std::vector<int> counts;
    // Both callbacks push into one vector, so log-ins and log-outs are checked in a single order:
    // 1, 2 as the twins arrive, then 1, 0 as they leave.
    server.OnClientLogIn = [&](const QString &, int n) { counts.push_back(n); };
    server.OnClientLogOut = [&](const QString &, int n) { counts.push_back(n); };
    // Each stays logged in until its standard input closes.
    const QString code = "c = aipc.Client('twin')\nsys.stdin.read()\nc.close()\n";
    auto a = StartClient(code);
    QTRY_COMPARE_WITH_TIMEOUT(server.ClientCount(), 1, Patience);
    auto b = StartClient(code);
    QTRY_COMPARE_WITH_TIMEOUT(server.ClientCount(), 2, Patience);
    // A repeated name is not merged: both clients are listed.
    QCOMPARE(server.ClientNames(), (QStringList{"twin", "twin"}));
    a->closeWriteChannel();
    QVERIFY(Finished(*a));
    QTRY_COMPARE_WITH_TIMEOUT(server.ClientCount(), 1, Patience);
    b->closeWriteChannel();
    QVERIFY(Finished(*b));
    QTRY_COMPARE_WITH_TIMEOUT(server.ClientCount(), 0, Patience);
    QCOMPARE(counts, (std::vector<int>{1, 2, 1, 0}));
  }

  void badRecordDisconnectsOnlyItsClient() {
    TDmoComServerAipc server(SocketPath());
    TestSink sink;
    server.SetSink(&sink);
    int rejected = 0;
    server.OnClientRejected = [&](int error) { rejected = error; };
    // Plain sockets play the clients here and write frames built by the header's frame helpers,
    // with no client library involved.
    QLocalSocket good, bad;
    good.connectToServer(SocketPath());
    bad.connectToServer(SocketPath());
    QVERIFY(good.waitForConnected(Patience) && bad.waitForConnected(Patience));
    auto send = [](QLocalSocket &s, const std::vector<uint8_t> &f) {
      s.write(reinterpret_cast<const char *>(f.data()), qint64(f.size()));
      // flush sends the bytes at once; the QTRY loops that follow run the event loop for the
      // server's side.
      s.flush();
    };
    send(good, AipcLogInFrame("good"));
    send(bad, AipcLogInFrame("bad"));
    QTRY_COMPARE_WITH_TIMEOUT(server.ClientCount(), 2, Patience);
    std::vector<uint8_t> broken = AipcBufferFrame("Vexo_AIPC", "STDOUT_CLIENT", "lost");
    // With its final byte replaced, the frame fails the terminator check; the server must report
    // AipcErrTerminator and drop only this connection.
    broken.back() = 'x'; // no terminating zero
    send(bad, broken);
    QTRY_VERIFY_WITH_TIMEOUT(bad.state() == QLocalSocket::UnconnectedState, Patience);
    QCOMPARE(rejected, AipcErrTerminator);
    QCOMPARE(server.ClientNames(), QStringList{"good"});
    send(good, AipcBufferFrame("Vexo_AIPC", "STDOUT_CLIENT", "still here\n"));
    QTRY_COMPARE_WITH_TIMEOUT(sink.Joined(AipcKindStdoutClient), std::string("still here\n"), Patience);
  }

  void clientsBeyondTheBoundAreRefused() {
    TDmoComServerAipc server(SocketPath());
    std::vector<std::unique_ptr<QLocalSocket>> sockets;
    // The loop runs MaxClients + 1 times: if MaxClients were 8, clients c0 to c8 connect, and the
    // ninth is one too many.
    for (int i = 0; i <= TDmoComServerAipc::MaxClients; ++i) {
      sockets.push_back(std::make_unique<QLocalSocket>());
      sockets.back()->connectToServer(SocketPath());
      // Even the surplus socket connects; the server refuses it only afterwards, which the next
      // wait observes as a disconnection.
      QVERIFY(sockets.back()->waitForConnected(Patience));
      const auto f = AipcLogInFrame("c" + std::to_string(i));
      sockets.back()->write(reinterpret_cast<const char *>(f.data()), qint64(f.size()));
    }
    QTRY_VERIFY_WITH_TIMEOUT(sockets.back()->state() == QLocalSocket::UnconnectedState, Patience);
    QTRY_COMPARE_WITH_TIMEOUT(server.ClientCount(), TDmoComServerAipc::MaxClients, Patience);
    // One leaves: the next one gets in.
    sockets.front()->disconnectFromServer();
    QTRY_COMPARE_WITH_TIMEOUT(server.ClientCount(), TDmoComServerAipc::MaxClients - 1, Patience);
    QLocalSocket late;
    late.connectToServer(SocketPath());
    QVERIFY(late.waitForConnected(Patience));
    const auto f = AipcLogInFrame("late");
    late.write(reinterpret_cast<const char *>(f.data()), qint64(f.size()));
    QTRY_COMPARE_WITH_TIMEOUT(server.ClientCount(), TDmoComServerAipc::MaxClients, Patience);
  }

  void onlyTheUserReachesTheSocket() {
    // A folder everybody may enter: the socket's own permissions are what keeps others out.
    QTemporaryDir open;
    // The folder gets owner rwx and read plus enter for group and others, so the folder itself
    // keeps nobody out.
    QVERIFY(QFile::setPermissions(open.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                   QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                                   QFileDevice::ExeGroup));
    const QString path = open.filePath("aipc.sock");
    TDmoComServerAipc server(path);
    QVERIFY(server.IsActive());
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QVERIFY(S_ISSOCK(st.st_mode));
    QCOMPARE(st.st_uid, ::geteuid());
    // Group and other permission bits must all be clear, leaving only the owner's.
    QCOMPARE(int(st.st_mode & (S_IRWXG | S_IRWXO)), 0); // nobody else may connect
    // Only root can start a process as another user; without root the test ends here, after the
    // checks above.
    if (::geteuid() != 0) QSKIP("another user's client needs root to start (permissions checked above)");

    // A client running as another user: the connection is refused and nobody logs in.
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PYTHONPATH", VEXO_SOURCE_DIR "/python");
    env.insert("VEXO_AIPC", path);
    env.insert("PYTHONDONTWRITEBYTECODE", "1");
    p->setProcessEnvironment(env);
    // Runs in the child between fork and exec; the group is set first because once the user is
    // changed the process may no longer change its group, and if either call fails the child exits
    // with 9.
    p->setChildProcessModifier([] {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(9);
    });
    // The source folder may not be readable by that user: the client's code comes inline.
    QFile client(VEXO_SOURCE_DIR "/python/qz/aipc.py");
    QVERIFY(client.open(QIODevice::ReadOnly));
    // The module source is followed by a connection attempt: an OSError maps to exit code 3, so a
    // different exit code means the client was not refused.
    const QString code = QString::fromUtf8(client.readAll()) +
                         "\ntry:\n    Client('intruder')\nexcept OSError:\n    raise SystemExit(3)\n";
    int logins = 0;
    server.OnClientLogIn = [&](const QString &, int) { ++logins; };
    // The system's interpreter: one found through root's own PATH may sit where nobody else can go.
    const QString python = QStandardPaths::findExecutable("python3", {"/usr/bin", "/bin"});
    if (python.isEmpty()) QSKIP("no system python3");
    p->setProcessChannelMode(QProcess::ForwardedChannels);
    p->start(python, {"-c", code});
    // waitForFinished also fails when the start itself failed; errorString then says why.
    QVERIFY2(p->waitForFinished(Patience), qPrintable(p->errorString()));
    QCOMPARE(p->exitCode(), 3);
    QCOMPARE(logins, 0);
  }

  void liveServerIsNotTakenOverAndAStaleSocketIs() {
    {
      // The second server finds the path taken by a live server and must give up, naming the path;
      // the block destroys both before the stale case.
      TDmoComServerAipc first(SocketPath());
      TDmoComServerAipc second(SocketPath());
      QVERIFY(first.IsActive());
      QVERIFY(!second.IsActive());
      QVERIFY(second.ErrorText().contains(SocketPath()));
    }
    // A socket file nobody listens on (a program that ended without removing it).
    const QByteArray path = QFile::encodeName(SocketPath());
    // Binding creates the socket file; closing without listen or unlink leaves the file with
    // nobody behind it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copying at most one byte less than the buffer keeps the final zero of the zero-initialised
    // address.
    std::strncpy(addr.sun_path, path.constData(), sizeof addr.sun_path - 1);
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ::close(fd);
    QVERIFY(QFile::exists(SocketPath()));
    // This server must see that nobody answers on the old file and take the path over.
    TDmoComServerAipc server(SocketPath());
    QVERIFY2(server.IsActive(), qPrintable(server.ErrorText()));
  }
};

// QTEST_MAIN supplies the application whose event loop the QTRY macros run while waiting.
QTEST_MAIN(TestAipcServer)
#include "test_aipc_server.moc"
