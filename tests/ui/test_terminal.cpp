// The terminal window: received chunks through the append rules, keys to the port and echoes
// back from the simulated device on a pty, Clear, Save/Save as, the lights and the line limit.
#include "comm/Dmo_com_asi.h"
#include "controls/App_gui_util.h"
#include "sim/Sim_serial_device.h"
#include "terminal/Form_terminal.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>

namespace {

QString Text(TFormTerminal &form) {
  form.SeTerm->Flush();
  return form.SeTerm->Edit->toPlainText();
}

SerialSettings PortSettings(const std::string &path) {
  SerialSettings s{};
  s.Enabled = 1;
  s.Baudrate = 115200;
  s.DataBits = 8;
  s.StopBits = 1;
  s.PortName = path;
  return s;
}

} // namespace

class TestTerminal : public QObject {
  Q_OBJECT

private slots:
  void chunksFollowTheAppendRules() {
    TFormTerminal form(nullptr);
    QCOMPARE(form.windowTitle(), QStringLiteral("Vexo - Terminal"));
    form.AppendText("ab", 2);
    form.AppendText("c\n", 2);
    form.AppendText("d", 1);
    QCOMPARE(Text(form), QStringLiteral("abc\nd"));
    const QTextCursor caret = form.SeTerm->Edit->textCursor();
    QCOMPARE(caret.blockNumber(), 1);
    QCOMPARE(caret.positionInBlock(), 1);

    // A NUL ends its chunk; device answers ending in CR (with or without LF) stay one per line.
    form.AppendText("\n>>:12\r\0hidden", 14);
    form.AppendText(">>: OK\r", 7);
    form.AppendText("\n>>:7\r", 6);
    QCOMPARE(Text(form), QStringLiteral("abc\nd\n>>:12\n>>: OK\n>>:7\n"));
    // Bytes above 127 are shown one character each.
    form.AppendText("\xe4\xb5", 2);
    form.SeTerm->Flush();
    QCOMPARE(form.SeTerm->Edit->document()->lastBlock().text(), QString::fromLatin1("\xe4\xb5"));

    form.ActionClear->trigger();
    QCOMPARE(Text(form), QString());
    QVERIFY(!form.SeTerm->Edit->document()->isModified());
    form.AppendText("x\ny", 3);
    QCOMPARE(Text(form), QStringLiteral("x\ny"));
  }

  void manyChunksAreTakenInOneEditAndTheLineCountIsBounded() {
    TFormTerminal form(nullptr);
    std::string chunk;
    for (int i = 0; chunk.size() < 4000; ++i)
      chunk += "line " + std::to_string(i) + "\r\n";
    for (int i = 0; i < 300; ++i)
      form.AppendText(chunk.data(), chunk.size());
    QCOMPARE(form.SeTerm->Edit->document()->blockCount(), 1);     // nothing drawn yet: all queued
    QTRY_VERIFY(form.SeTerm->Edit->document()->blockCount() > 1); // the event loop takes it
    QCOMPARE(form.SeTerm->Edit->document()->blockCount(), TFrameSynEdit::MaxLines);
    // The newest lines are the ones kept, in order, and appending goes on after them.
    const QTextBlock last = form.SeTerm->Edit->document()->lastBlock();
    QCOMPARE(last.text(), QString());
    QVERIFY(chunk.size() > 12 && chunk.find("line ") == 0);
    const std::string tail = chunk.substr(chunk.rfind("line ", chunk.size() - 3));
    QCOMPARE(last.previous().text() + QStringLiteral("\r\n"), QString::fromStdString(tail));
    form.AppendText("more", 4);
    QCOMPARE(Text(form).right(5), QStringLiteral("\nmore"));
  }

  void saveAsksOnceThenWritesAtomically() {
    QTemporaryDir dir;
    TFormTerminal form(nullptr);
    int asked = 0;
    QString answer = dir.filePath(QStringLiteral("first.lgt"));
    form.AskFileName = [&] {
      ++asked;
      return answer;
    };
    form.AppendText("one\ntwo", 7);
    form.ActionSave->trigger();
    QCOMPARE(asked, 1);
    QCOMPARE(form.windowTitle(), QStringLiteral("Vexo - Terminal - [") + answer + QStringLiteral("]"));
    QFile f(answer);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("one\ntwo\n"));
    f.close();

    form.AppendText("!", 1);
    form.ActionSave->trigger();
    QCOMPARE(asked, 1); // known name: no question
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("one\ntwo!\n"));
    f.close();

    answer.clear(); // "Save as" cancelled: nothing changes
    form.ActionSaveAs->trigger();
    QCOMPARE(asked, 2);
    QVERIFY(form.windowTitle().endsWith(QStringLiteral("first.lgt]")));

    QStringList boxes;
    vexo::SetMessageBoxHandler([&](const QString &, const QString &text, unsigned) {
      boxes << text;
      return IdOk;
    });
    answer = dir.filePath(QStringLiteral("missing/folder/x.lgt"));
    form.ActionSaveAs->trigger();
    vexo::SetMessageBoxHandler(nullptr);
    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes[0].startsWith(QStringLiteral("The terminal log cannot be saved:")));
    QCOMPARE(Text(form), QStringLiteral("one\ntwo!")); // the text stays
  }

  // Save writes every line received since the last Clear, also those the view no longer keeps.
  void saveWritesEverythingSinceTheLastClear() {
    QTemporaryDir dir;
    TFormTerminal form(nullptr);
    const QString path = dir.filePath(QStringLiteral("all.lgt"));
    form.AskFileName = [&] { return path; };
    form.AppendText("before clear\n", 13);
    form.ActionClearExecute();
    std::string chunk, expected;
    for (int i = 0; i < TFrameSynEdit::MaxLines + 500; ++i) {
      chunk += "line " + std::to_string(i) + "\r\n";
      expected += "line " + std::to_string(i) + "\n";
    }
    form.AppendText(chunk.data(), chunk.size());
    form.ActionSave->trigger();
    QCOMPARE(form.SeTerm->Edit->document()->blockCount(), TFrameSynEdit::MaxLines);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray saved = f.readAll();
    QCOMPARE(saved.size(), qsizetype(expected.size() + 1));
    QVERIFY(saved == QByteArray::fromStdString(expected + "\n"));
  }

  // A device that does not echo: the local echo shows the request in its own colour before the
  // answer, and Save writes both.
  void localEchoForADeviceThatDoesNotEcho() {
    DxSimSerialConfig cfg;
    QCOMPARE(QString::fromStdString(cfg.SetKey("Echo", "0")), QString());
    QCOMPARE(QString::fromStdString(cfg.SetKey("0x2001.0", "1500")), QString());
    DxSimSerialPty device(cfg);
    QCOMPARE(device.Plug(), 0);
    TDmoComAsi com;
    QCOMPARE(com.OpenPort(PortSettings(device.Path())), 0);
    TFormTerminal form(&com);
    QVERIFY(form.ActionLocalEcho->isChecked()); // on by default
    QTest::keyClicks(form.SeTerm->Edit, QStringLiteral("gp 0x2001"));
    QTest::keyClick(form.SeTerm->Edit, Qt::Key_Return);
    QTRY_COMPARE(Text(form), QStringLiteral("gp 0x2001\n>>:1500\n"));
    QVERIFY(form.SeTerm->IsEcho(0, 0) && form.SeTerm->IsEcho(0, 8));
    QVERIFY(!form.SeTerm->IsEcho(1, 0)); // the answer is the device's
    const QTextLayout *layout = form.SeTerm->Edit->document()->firstBlock().layout();
    bool coloured = false;
    for (const QTextLayout::FormatRange &r : layout->formats())
      coloured = coloured || (r.start == 0 && r.format.foreground().color() == TFrameSynEdit::EchoColour());
    QVERIFY(coloured);
    if (qEnvironmentVariableIsSet("VEXO_SCREENSHOT_DIR")) {
      form.resize(640, 360);
      form.show();
      QVERIFY(QTest::qWaitForWindowExposed(&form));
      QVERIFY(form.grab().save(qEnvironmentVariable("VEXO_SCREENSHOT_DIR") + "/terminal_local_echo.png"));
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("echo.lgt"));
    form.AskFileName = [&] { return path; };
    form.ActionSave->trigger();
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("gp 0x2001\n>>:1500\n\n"));

    form.ActionLocalEcho->setChecked(false);
    QTest::keyClicks(form.SeTerm->Edit, QStringLiteral("q"));
    QTest::qWait(50);
    QCOMPARE(Text(form), QStringLiteral("gp 0x2001\n>>:1500\n"));
  }

  void keysGoToThePortAndEchoesComeBack() {
    DxSimSerialConfig cfg;
    QCOMPARE(QString::fromStdString(cfg.SetKey("Echo", "1")), QString());
    QCOMPARE(QString::fromStdString(cfg.SetKey("0x2001.0", "1500")), QString());
    DxSimSerialPty device(cfg);
    QCOMPARE(device.Plug(), 0);
    TDmoComAsi com;
    QCOMPARE(com.OpenPort(PortSettings(device.Path())), 0);
    TFormTerminal form(&com); // not shown: its light timer stays off and the test reads the lights
    form.ActionLocalEcho->setChecked(false); // the device echoes itself
    QTest::keyClicks(form.SeTerm->Edit, QStringLiteral("gp 0x2001"));
    QTest::keyClick(form.SeTerm->Edit, Qt::Key_Return);
    QTRY_COMPARE(Text(form), QStringLiteral("gp 0x2001\n>>:1500\n"));
    form.UpdateLights();
    QVERIFY(form.ApdStatusLightRxD->IsLit());
    QVERIFY(form.ApdStatusLightTxD->IsLit());
    QVERIFY(!form.ApdStatusLightErr->IsLit());
    form.UpdateLights(); // no new activity: dark again
    QVERIFY(!form.ApdStatusLightRxD->IsLit());

    // A request's answer shows in the terminal too.
    int32_t v = 0;
    QCOMPARE(com.SetParam(1, 0x2001, 2000, 7, 0), 0);
    QCOMPARE(com.GetParam(1, 0x2001, 2000, v, 0), 0);
    QCOMPARE(v, 7);
    QTRY_VERIFY(Text(form).endsWith(QStringLiteral(">>: OK\ngp 0x2001\n>>:7\n")));
    if (qEnvironmentVariableIsSet("VEXO_SCREENSHOT_DIR")) Screenshots(form);

    device.Unplug(); // the error light follows the lost device
    QTRY_VERIFY(com.ErrCount() > 0);
    form.UpdateLights();
    QVERIFY(form.ApdStatusLightErr->IsLit());
    QTest::keyClick(form.SeTerm->Edit, Qt::Key_A); // port gone: dropped quietly
  }

private:
  // Pictures of the window for a person to look at, in English and in German.
  void Screenshots(TFormTerminal &form) {
    const QString dir = qEnvironmentVariable("VEXO_SCREENSHOT_DIR");
    form.resize(640, 360);
    form.UpdateLights();
    QVERIFY(form.grab().save(dir + QStringLiteral("/terminal_en.png")));
    vexo::InstallTranslation(QStringLiteral("de"));
    TFormTerminal german(nullptr);
    german.SeTerm->AppendText(Text(form).toLatin1().constData(), static_cast<size_t>(Text(form).size()));
    german.resize(640, 360);
    german.show();
    german.SeTerm->Flush();
    german.ApdStatusLightRxD->SetLit(true);
    QVERIFY(german.grab().save(dir + QStringLiteral("/terminal_de.png")));
    vexo::InstallTranslation(QStringLiteral("en"));
  }
};

QTEST_MAIN(TestTerminal)
#include "test_terminal.moc"
