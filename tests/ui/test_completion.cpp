// Code completion: the client against stand-in servers that answer, die, are missing or write
// garbage; the real server on jedi with the built-in modules' stubs; and the popup driven through the
// script editor's keys.
#include "base/Clock.h"
#include "controls/App_gui_util.h"
#include "editor/Form_autocompletion.h"
#include "editor/Frame_edit_py.h"

#include <Qsci/qsciscintilla.h>

#include <QGuiApplication>
#include <QListWidget>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

namespace {

constexpr int AnswerTimeoutMs = 120000; // a cold jedi on a loaded machine takes its time

QString Python() {
  return DxCompletionClient::DefaultCommand().Program;
}

// A server written for the test: the code reads the requests.
DxCompletionServerCommand Stand_in(const char *code) {
  // "-u" makes Python write unbuffered, so each answer leaves as soon as it is written. "-c" runs
  // the given code as the server.
  return {Python(), {QStringLiteral("-u"), QStringLiteral("-c"), QString::fromUtf8(code)}, QString()};
}

// Answers every request with 32 proposals and, last, "n<count>" and "s<length of the request>".
const char *const EchoServer = R"PY(
import sys
n = 0
for raw in sys.stdin.buffer:
    if b'"quit"' in raw:
        break
    if not raw.strip():
        continue
    n += 1
    words = ['abs', 'all'] + ['w%02d' % i for i in range(30)] + ['n%d' % n, 's%d' % len(raw.strip())]
    sys.stdout.write('{"data": "' + ''.join(w + '   function\\n' for w in words) + '"}\n')
    sys.stdout.flush()
)PY";

// The real server from the build's Python folder (with the generated stubs).
DxCompletionServerCommand RealServer() {
  // This is the default command with its Python folder pointed at the build output, where the
  // server module and the stubs of the built-in modules are found.
  DxCompletionServerCommand command = DxCompletionClient::DefaultCommand();
  command.PythonDir = QStringLiteral(VEXO_BIN_DIR "/python");
  return command;
}

// Returns the list's texts in order, including placeholders such as "Please wait ...", so tests
// can compare states as well as proposals.
QStringList Items(const TFormAutocompletion &form) {
  QStringList items;
  for (int i = 0; i < form.ListBoxCompletions->count(); ++i)
    items << form.ListBoxCompletions->item(i)->text();
  return items;
}

// Keeps the text before the first space, e.g. "abs   function" becomes "abs".
QStringList Words(const QStringList &proposals) {
  QStringList words;
  for (const QString &p : proposals)
    words << p.section(QLatin1Char(' '), 0, 0);
  return words;
}

// Sends one request and waits for its answer.
QStringList Complete(DxCompletionClient &client, const std::string &source) {
  // The spy is created before Request so that an answer arriving very quickly is still recorded.
  QSignalSpy answers(&client, &DxCompletionClient::Proposals);
  int line = 0;
  for (char c : source)
    line += c == '\n';
  const size_t lastLine = source.rfind('\n');
  const int column = static_cast<int>(source.size() - (lastLine == std::string::npos ? 0 : lastLine + 1));
  // The returned placeholder strings make a failed assertion print why no proposals came.
  if (!client.Request(source, line, column, "/tmp/script.py")) return {QStringLiteral("<unavailable>")};
  // wait() reports only new signals, so an answer already caught before the wait still counts.
  if (!answers.wait(AnswerTimeoutMs) && answers.isEmpty()) return {QStringLiteral("<no answer>")};
  return answers.takeLast().at(0).toStringList();
}

} // namespace

class TestCompletion : public QObject {
  Q_OBJECT

private slots:
  // One client answers all three requests. StartCount staying at 1 shows that none of them, not
  // even the broken script, restarted the server.
  void realServerCompletesTheStandardLibraryAndTheBuiltInModules() {
    DxCompletionClient client(RealServer());
    client.Start();
    const QStringList os = Complete(client, "import os\nos.pa");
    QVERIFY2(Words(os).contains(QStringLiteral("path")), qPrintable(os.join(QLatin1Char('|'))));
    // Exactly one "path" proposal whose kind is "module" must be present.
    QVERIFY2(os.filter(QRegularExpression(QStringLiteral("^path +module"))).size() == 1,
             qPrintable(os.join(QLatin1Char('|'))));

    const QStringList sdo = Complete(client, "import qz_can\nqz_can.Sd");
    for (const char *word : {"SdoRd", "SdoWr", "SdoRd_ui16", "SdoWr_str", "SdoRd_bytes"})
      QVERIFY2(Words(sdo).contains(QLatin1String(word)), qPrintable(sdo.join(QLatin1Char('|'))));
    // Every proposal for "qz_can.Sd" starts with "Sdo": the filtered count equals the full count.
    QVERIFY2(Words(sdo).filter(QRegularExpression(QStringLiteral("^Sdo"))).size() == sdo.size(),
             qPrintable(sdo.join(QLatin1Char('|'))));
    // The built-in modules' proposals carry the first line of their documentation.
    QVERIFY2(sdo.filter(QRegularExpression(QStringLiteral("^SdoRd +function +SDO read"))).size() == 1,
             qPrintable(sdo.join(QLatin1Char('|'))));

    // A broken script still gets an answer; quotes, tabs and control characters travel escaped.
    const QStringList broken = Complete(client, "def f(:\n  x = \"a\\tb\x01\"\n\tpri");
    // A syntax error in the script still yields "print" for the tab-indented "pri".
    QVERIFY2(Words(broken).contains(QStringLiteral("print")), qPrintable(broken.join(QLatin1Char('|'))));
    QCOMPARE(client.StartCount(), 1);
  }

  void missingServerIsUnavailableAndRetriedOncePerMinute() {
    // The form and the test share the manual clock, so time moves only through Advance.
    auto clock = std::make_shared<DxManualClock>();
    TFormAutocompletion form({QStringLiteral("/nonexistent/python3"), {}, QString()}, clock);
    form.SendRequest("import os\nos.", 1, 3, "");
    QTRY_COMPARE(Items(form), QStringList{QStringLiteral("Code completion is unavailable")});
    QCOMPARE(form.CompletionWord(), QString());
    // This slot shows no timer-driven restart: a new start happens only when a request arrives.
    QCOMPARE(form.Client().StartCount(), 1); // started at creation; the request came too soon
    // 59 s after the first start, a request does not restart the server. At 60 s it does, and
    // StartCount becomes 2 within that same SendRequest call.
    clock->Advance(std::chrono::seconds(59));
    form.SendRequest("x", 0, 1, "");
    QTRY_COMPARE(Items(form), QStringList{QStringLiteral("Code completion is unavailable")});
    QCOMPARE(form.Client().StartCount(), 1);
    clock->Advance(std::chrono::seconds(1));
    form.SendRequest("x", 0, 1, "");
    QCOMPARE(form.Client().StartCount(), 2);
    // The failure is reported asynchronously after the start attempt, so it is polled with QTRY.
    QTRY_COMPARE(Items(form), QStringList{QStringLiteral("Code completion is unavailable")});
  }

  void serverDyingWithARequestOutstandingIsUnavailableThenRestarted() {
    auto clock = std::make_shared<DxManualClock>();
    // Reads one request and ends without answering.
    TFormAutocompletion form(Stand_in("import sys\nsys.stdin.buffer.readline()\nsys.exit(3)\n"), clock);
    form.SendRequest("os.", 0, 3, "");
    // The placeholder appears at once on sending, before any answer.
    QCOMPARE(Items(form), QStringList{QStringLiteral("Please wait ...")});
    QTRY_COMPARE_WITH_TIMEOUT(Items(form), QStringList{QStringLiteral("Code completion is unavailable")},
                              AnswerTimeoutMs);
    QVERIFY(!form.Client().IsRunning());
    // After the death, only a request made at least RestartInterval later starts a second process.
    clock->Advance(DxCompletionClient::RestartInterval);
    form.SendRequest("os.", 0, 3, "");
    QCOMPARE(form.Client().StartCount(), 2);
    QCOMPARE(Items(form), QStringList{QStringLiteral("Please wait ...")});
  }

  void serverWithoutJediEndsAndIsUnavailable() {
    DxCompletionServerCommand command = RealServer();
    // The arguments are replaced by a script that sets the "jedi" module entry to None, so
    // importing jedi fails, and then runs the real server loop.
    command.Arguments = {QStringLiteral("-c"),
                         QStringLiteral("import sys; sys.modules['jedi'] = None\n"
                                        "from qz.dx_autocompletion import DxAutoCompletion\n"
                                        "DxAutoCompletion().Wait4Commands()")};
    TFormAutocompletion form(command);
    form.SendRequest("import os\nos.", 1, 3, "");
    QTRY_COMPARE_WITH_TIMEOUT(Items(form), QStringList{QStringLiteral("Code completion is unavailable")},
                              AnswerTimeoutMs);
  }

  void hungServerIsEndedAndReplacedByTheRestartRule() {
    auto clock = std::make_shared<DxManualClock>();
    // read() waits for the end of input, so this server never answers while its input stays open.
    TFormAutocompletion form(Stand_in("import sys\nsys.stdin.buffer.read()\n"), clock); // never answers
    form.SendRequest("a", 0, 1, "");
    // The clock moves only through Advance, so a hang is detected when a request is sent. One
    // second short of HangTimeout the server is still running; at HangTimeout the next request
    // ends it.
    clock->Advance(DxCompletionClient::HangTimeout - std::chrono::seconds(1));
    form.SendRequest("ab", 0, 2, "");
    QVERIFY(form.Client().IsRunning()); // slow is not hung yet
    clock->Advance(std::chrono::seconds(1));
    form.SendRequest("abc", 0, 3, "");
    QVERIFY(!form.Client().IsRunning());
    QCOMPARE(Items(form), QStringList{QStringLiteral("Code completion is unavailable")});
    // The total time since the first start is (HangTimeout − 1 s) + 1 s + (RestartInterval −
    // HangTimeout) = RestartInterval, which is just enough for the next request to start a second
    // process.
    clock->Advance(DxCompletionClient::RestartInterval - DxCompletionClient::HangTimeout);
    form.SendRequest("abc", 0, 3, "");
    QCOMPARE(form.Client().StartCount(), 2);
    QCOMPARE(Items(form), QStringList{QStringLiteral("Please wait ...")});
  }

  void garbageWithoutALineEndIsNoAnswerAndTheNextRequestForgetsIt() {
    // The first answer is 500 kB without a line end; the second one is sound.
    TFormAutocompletion form(Stand_in(R"PY(
import sys
sys.stdin.buffer.readline()
sys.stdout.write('g' * 500000)
sys.stdout.flush()
sys.stdin.buffer.readline()
sys.stdout.write('{"data": "abs   function\\nall   function\\n"}\n')
sys.stdout.flush()
sys.stdin.buffer.readline()
)PY"));
    QSignalSpy answers(&form.Client(), &DxCompletionClient::Proposals);
    form.SendRequest("a", 0, 1, "");
    // All 500000 bytes are held as an unfinished answer line, and the popup keeps waiting.
    QTRY_COMPARE_WITH_TIMEOUT(form.Client().PendingAnswerBytes(), size_t(500000), AnswerTimeoutMs);
    QCOMPARE(Items(form), QStringList{QStringLiteral("Please wait ...")});
    form.SendRequest("a", 0, 1, "");
    // A new request drops the unfinished bytes right away, so the sound answer that follows is not
    // glued onto the garbage.
    QCOMPARE(form.Client().PendingAnswerBytes(), size_t(0));
    QVERIFY(answers.wait(AnswerTimeoutMs) || !answers.isEmpty());
    QCOMPARE(Items(form), (QStringList{QStringLiteral("abs   function"), QStringLiteral("all   function")}));
    // When proposals arrive, the first row is selected, so CompletionWord is its first word.
    QCOMPARE(form.ListBoxCompletions->currentRow(), 0);
    QCOMPARE(form.CompletionWord(), QStringLiteral("abs"));
  }

  void editorKeysDriveThePopupAndInsertTheChosenWord() {
    TFormAutocompletion form(Stand_in(EchoServer));
    TFrameEditPy frame;
    frame.SetCompletion(&form);
    frame.resize(600, 300);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QsciScintilla &edit = *frame.Edit;
    edit.setText(QStringLiteral("import os\nx = a"));
    // The caret goes to the end of "x = a" on the second line.
    edit.setCursorPosition(1, 5);
    edit.setFocus();

    QTest::keyClick(&edit, Qt::Key_Space, Qt::ControlModifier);
    QVERIFY(form.isVisible());
    QCOMPARE(Items(form), QStringList{QStringLiteral("Please wait ...")});
    QCOMPARE(edit.text(), QStringLiteral("import os\nx = a")); // Ctrl+Space types nothing
    // The echo server sends 34 rows: "abs", "all", w00 to w29, then the count and length rows.
    QTRY_COMPARE_WITH_TIMEOUT(form.ListBoxCompletions->count(), 34, AnswerTimeoutMs);
    QCOMPARE(Items(form).at(32), QStringLiteral("n1   function"));
    // Placed two pixels below the caret line.
    const long pos = edit.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    // Scintilla's pixel position of the caret is mapped to screen coordinates. The popup must sit
    // one text-line height plus 2 px below it.
    const QPoint caret = edit.viewport()->mapToGlobal(
        QPoint(static_cast<int>(edit.SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, pos)),
               static_cast<int>(edit.SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, pos))));
    const int lineHeight = static_cast<int>(edit.SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 1UL));
    QCOMPARE(form.pos(), QPoint(caret.x(), caret.y() + lineHeight + 2));

    // Navigation stays within the list.
    QCOMPARE(form.CompletionWord(), QStringLiteral("abs"));
    // Up on the first row stays there.
    QTest::keyClick(&edit, Qt::Key_Up);
    QCOMPARE(form.ListBoxCompletions->currentRow(), 0);
    QTest::keyClick(&edit, Qt::Key_Down);
    QCOMPARE(form.CompletionWord(), QStringLiteral("all"));
    QTest::keyClick(&edit, Qt::Key_PageDown);
    // PageDown from row 1 moves by PageItems rows. At the last row (33) it stays put.
    QCOMPARE(form.ListBoxCompletions->currentRow(), 1 + form.PageItems());
    QTest::keyClick(&edit, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(form.ListBoxCompletions->currentRow(), 33);
    QTest::keyClick(&edit, Qt::Key_PageDown);
    QCOMPARE(form.ListBoxCompletions->currentRow(), 33);
    QTest::keyClick(&edit, Qt::Key_Home);
    QCOMPARE(form.ListBoxCompletions->currentRow(), 0);
    QTest::keyClick(&edit, Qt::Key_Down);
    QCOMPARE(edit.text(), QStringLiteral("import os\nx = a")); // the keys went to the list only

    // Typing on the caret line asks again with the new text; Enter puts the word in place of the
    // word around the caret.
    const int firstLength = Words(Items(form)).at(33).mid(1).toInt();
    QTest::keyClick(&edit, Qt::Key_B);
    QTRY_VERIFY_WITH_TIMEOUT(Items(form).contains(QStringLiteral("n2   function")), AnswerTimeoutMs);
    // Typing "b" sends a new request that is one character longer, e.g. 40 becomes 41.
    QCOMPARE(Words(Items(form)).at(33), QStringLiteral("s%1").arg(firstLength + 1));
    // The new answer selects row 0 again, so Down picks "all". Enter replaces the word "ab" with
    // it, leaving the caret at column 7, the length of "x = all".
    QTest::keyClick(&edit, Qt::Key_Down);
    QTest::keyClick(&edit, Qt::Key_Return);
    QVERIFY(!form.isVisible());
    QCOMPARE(edit.text(), QStringLiteral("import os\nx = all"));
    QCOMPARE(frame.CaretColumn(), 7);

    // A double click on a proposal inserts it too.
    QTest::keyClick(&edit, Qt::Key_Space, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(form.ListBoxCompletions->count(), 34, AnswerTimeoutMs);
    // Row 7 is "w05": rows 0 and 1 are "abs" and "all", and w00 starts at row 2.
    QListWidgetItem *w05 = form.ListBoxCompletions->item(7);
    QTest::mouseClick(form.ListBoxCompletions->viewport(), Qt::LeftButton, Qt::NoModifier,
                      form.ListBoxCompletions->visualItemRect(w05).center());
    QTest::mouseDClick(form.ListBoxCompletions->viewport(), Qt::LeftButton, Qt::NoModifier,
                       form.ListBoxCompletions->visualItemRect(w05).center());
    QCOMPARE(edit.text(), QStringLiteral("import os\nx = w05"));
    QVERIFY(!form.isVisible());
    frame.SetCompletion(nullptr);
  }

  void popupHidesOnTheListedKeysAndKeepsTheWordWhileWaiting() {
    // The server never answers, so the popup stays on "Please wait ..." in every case.
    TFormAutocompletion form(Stand_in("import sys\nsys.stdin.buffer.read()\n")); // never answers
    TFrameEditPy frame;
    frame.SetCompletion(&form);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QsciScintilla &edit = *frame.Edit;
    edit.setText(QStringLiteral("one\ntwo"));
    edit.setCursorPosition(1, 2);
    edit.setFocus();

    struct Case {
      Qt::Key Key;
      Qt::KeyboardModifiers Mods;
    };
    const Case hiding[] = {
        {Qt::Key_Escape, Qt::NoModifier},       {Qt::Key_Left, Qt::NoModifier},
        {Qt::Key_Right, Qt::NoModifier},        {Qt::Key_Home, Qt::ShiftModifier},
        {Qt::Key_PageUp, Qt::AltModifier},      {Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier},
        {Qt::Key_PageDown, Qt::ControlModifier}};
    // Each key reopens the popup first. The caret is reset afterwards because keys like Left or
    // Home move it.
    for (const Case &c : hiding) {
      QTest::keyClick(&edit, Qt::Key_Space, Qt::ControlModifier);
      QVERIFY(form.isVisible());
      QTest::keyClick(&edit, c.Key, c.Mods);
      // On failure, the message names the key combination that did not hide the popup.
      QVERIFY2(!form.isVisible(), qPrintable(QKeySequence(c.Key | c.Mods).toString()));
      edit.setCursorPosition(1, 2);
    }

    // "Please wait ..." is no proposal: Down selects nothing and Enter leaves the word alone.
    QTest::keyClick(&edit, Qt::Key_Space, Qt::ControlModifier);
    QCOMPARE(Items(form), QStringList{QStringLiteral("Please wait ...")});
    QTest::keyClick(&edit, Qt::Key_Down);
    QCOMPARE(form.CompletionWord(), QString());
    QTest::keyClick(&edit, Qt::Key_Return);
    QVERIFY(!form.isVisible());
    QCOMPARE(edit.text(), QStringLiteral("one\ntwo"));

    // Moving to another line and a click hide it too.
    QTest::keyClick(&edit, Qt::Key_Space, Qt::ControlModifier);
    QTest::keyClick(&edit, Qt::Key_Up, Qt::ShiftModifier);
    QTRY_VERIFY(!form.isVisible()); // after the control's next update
    edit.setCursorPosition(1, 2);
    QTest::keyClick(&edit, Qt::Key_Space, Qt::ControlModifier);
    QVERIFY(form.isVisible());
    // The click lands in the editor's viewport, away from the popup.
    QTest::mouseClick(edit.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(60, 5));
    QVERIFY(!form.isVisible());
    frame.SetCompletion(nullptr);
  }

  // A row is as high as the list's font needs: descenders ("signed", "GetMsg") are not cut.
  void rowsFitTheirFont() {
    TFormAutocompletion form(Stand_in("import sys\nsys.stdin.buffer.read()\n"));
    auto *list = form.findChild<QListWidget *>(QStringLiteral("ListBoxCompletions"));
    QVERIFY(list);
    // The row height is the larger need of the font and ItemHeight. The list shows exactly
    // VisibleItems rows of that height.
    QVERIFY(form.RowHeight() >= list->fontMetrics().height());
    QVERIFY(form.RowHeight() >= TFormAutocompletion::ItemHeight);
    QCOMPARE(list->height(), TFormAutocompletion::VisibleItems * form.RowHeight());
  }

  void popupStaysOnTheScreenNearItsEdges() {
    TFormAutocompletion form(Stand_in("import sys\nsys.stdin.buffer.read()\n"));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Near the top-left, the popup goes 2 px below the 16-px caret rectangle: y = 10 + 16 + 2.
    form.PlacePopup(QRect(area.topLeft() + QPoint(10, 10), QSize(1, 16)));
    QCOMPARE(form.pos(), area.topLeft() + QPoint(10, 10 + 16 + 2));
    const QPoint corner = area.bottomRight() - QPoint(10, 10);
    form.PlacePopup(QRect(corner, QSize(1, 16)));
    // Near the bottom-right, the popup moves left by its width and up by its height plus 2 px,
    // measured from the caret rectangle's top-left corner.
    QCOMPARE(form.pos(), corner - QPoint(form.width(), 2 + form.height()));
  }

  // Pictures of the popup over an example script, in English and German, for a person to look at.
  void screenshotsOverAnExampleScript() {
    if (!qEnvironmentVariableIsSet("VEXO_SCREENSHOT_DIR")) QSKIP("VEXO_SCREENSHOT_DIR is not set");
    const QString dir = qEnvironmentVariable("VEXO_SCREENSHOT_DIR");
    TFormAutocompletion form(RealServer());
    TFrameEditPy frame;
    frame.SetCompletion(&form);
    QVERIFY(frame.LoadFromFile(QStringLiteral(VEXO_SOURCE_DIR "/examples/read_device.py")));
    frame.resize(720, 420);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    frame.GotoLine(16);
    frame.Edit->insert(QStringLiteral("value = qz_can.SdoRd_\n"));
    // "value = qz_can.SdoRd_" is 21 characters long, so the caret lands right after "SdoRd_",
    // before the newline.
    frame.GotoPos(frame.CaretPos() + 21);
    QTest::keyClick(frame.Edit, Qt::Key_Space, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(form.ShowsProposals(), AnswerTimeoutMs);
    QTest::keyClick(frame.Edit, Qt::Key_Down);
    Composite(frame, form).save(dir + QStringLiteral("/completion_en.png"));

    // German is installed before the waiting and unavailable pictures, and English is restored at
    // the end.
    vexo::InstallTranslation(QStringLiteral("de"));
    form.ShowWaiting();
    QCoreApplication::processEvents(); // the list lays its items out
    Composite(frame, form).save(dir + QStringLiteral("/completion_waiting_de.png"));
    // A form whose program does not exist produces the "unavailable" text for the third picture.
    TFormAutocompletion missing({QStringLiteral("/nonexistent/python3"), {}, QString()});
    frame.SetCompletion(&missing);
    form.HidePopup();
    QTest::keyClick(frame.Edit, Qt::Key_Space, Qt::ControlModifier);
    QTRY_VERIFY(missing.ListBoxCompletions->count() == 1 && !missing.ShowsProposals());
    QTRY_COMPARE(missing.ListBoxCompletions->item(0)->text(),
                 QStringLiteral("Codevervollständigung ist nicht verfügbar"));
    Composite(frame, missing).save(dir + QStringLiteral("/completion_unavailable_de.png"));
    vexo::InstallTranslation(QStringLiteral("en"));
    frame.SetCompletion(nullptr);
  }

private:
  // The popup is a separate window, so grabbing the editor leaves it out. It is painted at its
  // screen position minus the editor's screen origin.
  static QPixmap Composite(QWidget &editor, QWidget &popup) {
    QPixmap picture = editor.grab();
    QPainter painter(&picture);
    painter.drawPixmap(popup.pos() - editor.mapToGlobal(QPoint(0, 0)), popup.grab());
    return picture;
  }
};

QTEST_MAIN(TestCompletion)
#include "test_completion.moc"
