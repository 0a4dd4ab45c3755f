// "Run as test" in the script window, on the simulated bench: pytest's report in the Output pane,
// the summary in the Messages pane, the run an error when a test failed, and the failure's line
// shown in the editor as a traceback's is; in English and German, with a picture of each.
#include "base/App_par.h"
#include "controls/App_gui_util.h"
#include "core/App_stack.h"
#include "core/Gui_dispatcher_qt.h"
#include "editor/Frame_edit.h"
#include "editor/Frame_edit_py.h"
#include "script/Form_script.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int Timeout = 60000;

const char TestFile[] = "import pytest\n"
                        "\n"
                        "\n"
                        "def test_device_name(qz_can):\n"
                        "    assert qz_can.SdoRd_str(1, 0x1008, 0).startswith('Vexo')\n"
                        "\n"
                        "\n"
                        "def test_speed_limit(qz_can):\n"
                        "    speed = qz_can.SdoRd_ui16(1, 0x2000, 1)\n"
                        "    assert speed <= 500, 'speed set point too high'\n"
                        "\n"
                        "\n"
                        "@pytest.mark.needs_interface('linux')\n"
                        "def test_on_linux_can():\n"
                        "    pass\n";

} // namespace

class TestScriptRunAsTest : public QObject {
  Q_OBJECT

private slots:
  // First: the English catalogue is the one in place.
  void anUnsavedScriptIsRefusedWithAReason() {
    QTemporaryDir dir;
    TQtGuiDispatcher gui;
    DAppPar par(dir.filePath("vexo.ini").toStdString(), false);
    DScriptContext context;
    {
      TFormScript w(gui, context, &par, nullptr, VEXO_BIN_DIR "/vexo", VEXO_SOURCE_DIR "/python");
      // The user cancels the save dialog that Run as test brings up for a script without a file.
      int asked = 0;
      w.FrameEditScript->AskSaveFileName = [&asked](const QString &, const QString &) {
        ++asked;
        return QString();
      };
      w.FrameEditScript->NewEdit(true, false);
      w.FrameEditScript->ActiveEditor()->SetText("def test_x():\n    pass\n");
      w.ActionRunAsTestExecute();
      w.FlushPanes();
      QVERIFY2(w.SeErrOut->toPlainText().contains("save the script to a file first"),
               qPrintable(w.SeErrOut->toPlainText()));
      QCOMPARE(asked, 1);
      QVERIFY(!w.Runner().IsRunning());
      w.FormClose();
    }
    gui.Close();
  }

  // Stop ends a test that hangs: pytest reports what ran, and the run shows as stopped.
  void stopEndsAHangingTest() {
    QTemporaryDir dir;
    const QString file = dir.filePath("test_hang.py");
    {
      QFile f(file);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("import time\n\n\ndef test_first():\n    pass\n\n\ndef test_hangs():\n    time.sleep(3600)\n");
    }
    TQtGuiDispatcher gui;
    DAppPar par(dir.filePath("vexo.ini").toStdString(), false);
    DScriptContext context;
    {
      TFormScript w(gui, context, &par, nullptr, VEXO_BIN_DIR "/vexo", VEXO_SOURCE_DIR "/python");
      w.FrameEditScript->OpenFile(file, false, true);
      w.ActionRunAsTestExecute();
      QTRY_VERIFY_WITH_TIMEOUT(w.Runner().IsRunning() && w.SeStdOut->toPlainText().contains("test_hang.py ."),
                               Timeout);
      w.ActionStopExecute();
      QTRY_VERIFY_WITH_TIMEOUT(w.RunState() == 0, Timeout);
      QCOMPARE(w.RunResult(), RunResultStopped);
      w.FlushPanes();
      QVERIFY2(w.SeErrOut->toPlainText().contains(
                   "Test run: 1 passed, 0 failed, 0 errors, 0 skipped (interrupted)"),
               qPrintable(w.SeErrOut->toPlainText()));
      w.FormClose();
    }
    gui.Close();
  }

  void runAsTestShowsTheSummaryAndTheFailure_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<QString>("actionText");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("fixedSummary");
    // English first: German stays installed.
    QTest::newRow("en") << "en"
                        << "Error"
                        << "Run as &test"
                        << "Test run: 1 passed, 1 failed, 0 errors, 1 skipped"
                        << "Test run: 2 passed";
    QTest::newRow("de") << "de"
                        << "Fehler"
                        << "Als &Test ausführen"
                        << "Testlauf: 1 bestanden, 1 fehlgeschlagen, 0 Fehler, 1 übersprungen"
                        << "Testlauf: 2 bestanden";
  }
  void runAsTestShowsTheSummaryAndTheFailure() {
    QFETCH(QString, language);
    QFETCH(QString, errorText);
    QFETCH(QString, actionText);
    QFETCH(QString, summary);
    QFETCH(QString, fixedSummary);
    vexo::InstallTranslation(language);
    QTemporaryDir dir;
    const QString file = dir.filePath("test_drive.py");
    {
      QFile f(file);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(TestFile);
    }
    TQtGuiDispatcher gui;
    DAppPar par(dir.filePath("vexo.ini").toStdString(), false);
    par.SimEnabled = 1;
    par.SimBenchFile = VEXO_SOURCE_DIR "/examples/bench.ini";
    DScriptContext context;
    {
      DAppStack stack(par);
      QCOMPARE(stack.LoadBench(), 0);
      stack.CreateUsbManager();
      stack.CreateMonitor().Start();
      stack.Publish(context);
      TFormScript w(gui, context, &par, nullptr, VEXO_BIN_DIR "/vexo", VEXO_SOURCE_DIR "/python");
      QCOMPARE(w.ActionRunAsTest->text(), actionText);
      w.resize(1000, 720);
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      w.FrameEditScript->OpenFile(file, false, true);
      QCOMPARE(w.FrameEditScript->TabHint(w.FrameEditScript->ActiveIndex()), file);

      w.ActionRunAsTestExecute();
      QTRY_COMPARE_WITH_TIMEOUT(w.StateText(), errorText, Timeout);
      w.FlushPanes();
      const QString messages = w.SeErrOut->toPlainText();
      QVERIFY2(messages.contains(summary), qPrintable(messages));
      QVERIFY2(
          messages.contains(QString("File \"%1\", line 10, in test_drive.py::test_speed_limit").arg(file)),
          qPrintable(messages));
      QVERIFY2(messages.contains("speed set point too high"), qPrintable(messages));
      QVERIFY2(w.SeStdOut->toPlainText().contains("1 failed, 1 passed, 1 skipped"),
               qPrintable(w.SeStdOut->toPlainText()));
      // The failure's line is marked in the editor, as a traceback's is.
      TFrameEditPy *e = w.FrameEditScript->ActiveEditor();
      QTRY_VERIFY_WITH_TIMEOUT(e->ErrorLineMarked(), Timeout);
      QCOMPARE(e->CaretLine(), 9);
      QTest::qWait(100);
      const QString shots = VEXO_TEST_BUILD_DIR "/screenshots";
      QDir().mkpath(shots);
      QVERIFY(w.grab().save(shots + "/script_test_" + language + ".png"));

      // Once fixed, the file runs anew (its module is not kept from the last run) and passes.
      e->SetText(QString::fromLatin1(TestFile).replace("<= 500", "<= 5000"));
      w.ActionRunAsTestExecute();
      QTRY_VERIFY_WITH_TIMEOUT(w.RunState() == 0 && w.SeErrOut->toPlainText().contains(fixedSummary),
                               Timeout);
      QCOMPARE(w.RunResult(), 0);
      w.FormClose();
    }
    gui.Close();
  }
};

QTEST_MAIN(TestScriptRunAsTest)
#include "test_script_run_as_test.moc"
