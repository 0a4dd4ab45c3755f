// The script window with real runs on the script thread, offscreen: the action states across run,
// pause, continue and stop; tracebacks leading to the editor line; the syntax check; auto save;
// text appended from other threads.
#include "base/App_par.h"
#include "controls/App_gui_util.h"
#include "core/App_stack.h"
#include "core/Gui_dispatcher_qt.h"
#include "editor/Dlg_edit_search_replace.h"
#include "editor/Frame_edit.h"
#include "editor/Frame_edit_py.h"
#include "script/Form_script.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QToolBar>
#include <QtTest>

#include <thread>

namespace {

// Upper bound in milliseconds for each QTRY wait: runs happen on the script thread, so states and
// pane text arrive later than the call that starts them.
constexpr int Timeout = 30000;

// Returns the path when the file could be opened for writing, otherwise an empty string, so a
// failed open shows up as a mismatch in later comparisons rather than here.
QString WriteFile(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return {};
  f.write(bytes);
  f.close();
  return path;
}

// One window on its own settings file, with the program's dispatcher.
struct Fixture {
  // Declared before Par because Par's initializer asks it for a path, and members are built in
  // declaration order.
  QTemporaryDir Dir;
  TQtGuiDispatcher Gui;
  DAppPar Par{Dir.filePath("vexo.ini").toStdString(), false};
  DScriptContext Context;
  std::unique_ptr<TFormScript> Form;
  Fixture() {
    // Records each message box's text in Boxes and answers IdOk at once, so no dialog blocks the
    // offscreen test and the tests can compare the texts shown.
    vexo::SetMessageBoxHandler([this](const QString &, const QString &text, unsigned) {
      Boxes << text;
      return IdOk;
    });
    // The context points at these settings before the form is built, so the form finds them from
    // its construction on.
    Context.AppPar.store(&Par);
    Form = std::make_unique<TFormScript>(Gui, Context, &Par, nullptr, VEXO_BIN_DIR "/vexo",
                                         VEXO_SOURCE_DIR "/python");
  }
  // The form is reset explicitly so it is gone before the dispatcher closes. The handler is
  // cleared last so a later box cannot call into this destroyed fixture.
  ~Fixture() {
    Form.reset();
    Gui.Close();
    vexo::SetMessageBoxHandler(nullptr);
  }
  // Flushes the panes first so the returned text includes what was appended but not yet put into
  // the error pane.
  QString Messages() {
    Form->FlushPanes();
    return Form->SeErrOut->toPlainText();
  }
  QString Output() {
    Form->FlushPanes();
    return Form->SeStdOut->toPlainText();
  }
  QStringList Boxes;
};

} // namespace

class TestScriptWindow : public QObject {
  Q_OBJECT

private slots:
  void actionStatesAcrossARun() {
    Fixture fx;
    TFormScript &w = *fx.Form;
    // Action states are recomputed only on this call, so each check below follows a call to
    // UpdateActions after the tabs or text changed.
    w.UpdateActions();
    // Without a tab nothing can run.
    QVERIFY(!w.ActionRun->isEnabled() && !w.ActionSyntaxCheck->isEnabled() &&
            !w.ActionScriptSaveAs->isEnabled());
    w.FrameEditScript->NewEdit(true, false);
    // The endless loop with a short sleep keeps the run in state 1 until it is paused or stopped.
    w.FrameEditScript->ActiveEditor()->SetText(
        "import time\nprint('started')\nwhile True:\n    time.sleep(0.01)\n");
    w.UpdateActions();
    QVERIFY(w.ActionRun->isEnabled() && !w.ActionPause->isEnabled() && !w.ActionStop->isEnabled());
    QCOMPARE(w.StateText(), QString("Idle"));

    w.ActionRun->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(w.RunState(), 1, Timeout);
    // Waiting for the printed text shows the script really executes, not only that the state
    // switched.
    QTRY_VERIFY_WITH_TIMEOUT(fx.Output().contains("started"), Timeout);
    QCOMPARE(w.StateText(), QString("Running"));
    QVERIFY(!w.ActionRun->isEnabled() && w.ActionPause->isEnabled() && w.ActionStop->isEnabled());
    QVERIFY(!w.ActionContinue->isEnabled());
    // A second start is refused with a message.
    w.RunScript(false, QString());
    // The fixture's handler answers the refusal box at once, so exactly one text is recorded and
    // nothing blocks.
    QCOMPARE(fx.Boxes.size(), 1);
    QVERIFY(fx.Boxes[0].startsWith("A script is already running !"));

    // State 2 is shown as "Pausing"; Continue is enabled only in this state, and Stop stays
    // enabled.
    w.ActionPause->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(w.RunState(), 2, Timeout);
    QCOMPARE(w.StateText(), QString("Pausing"));
    QVERIFY(w.ActionContinue->isEnabled() && !w.ActionPause->isEnabled() && w.ActionStop->isEnabled());
    w.ActionContinue->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(w.RunState(), 1, Timeout);

    // Stop stays possible without a tab while the script runs.
    w.FrameEditScript->CloseAllUnasked();
    // With all tabs closed, Stop still follows the running script while Run needs a tab.
    w.UpdateActions();
    QVERIFY(w.ActionStop->isEnabled() && !w.ActionRun->isEnabled());
    w.ActionStop->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(w.RunState(), 0, Timeout);
    QVERIFY(!w.ActionStop->isEnabled());
    // The user's stop is shown as such, not as an error of the script.
    QCOMPARE(w.StateText(), QString("Stopped"));
    // RunResultStopped separates the user's stop from a failure of the script.
    QCOMPARE(w.RunResult(), RunResultStopped);
  }

  // Without a browser the Python handbook says so instead of doing nothing.
  void handbookWithoutABrowserSaysSo() {
    Fixture fx;
    QStringList opened;
    // Returning false plays a browser that cannot be started; the URL is still recorded for the
    // comparison.
    vexo::SetUrlOpener([&](const QUrl &url) {
      opened << url.toString();
      return false;
    });
    QAction *handbook = nullptr;
    for (QAction *a : fx.Form->findChild<QMenu *>(QStringLiteral("MenuPython"))->actions())
      if (a->text() == QLatin1String("&Handbook")) handbook = a;
    QVERIFY(handbook);
    handbook->trigger();
    // Restored before the comparisons, since a failing QCOMPARE returns from the test and would
    // leave this opener installed.
    vexo::SetUrlOpener(nullptr);
    QCOMPARE(opened, QStringList{"https://docs.python.org/3.11/"});
    QCOMPARE(fx.Boxes, QStringList{"No web browser was found to show\nhttps://docs.python.org/3.11/"});
  }

  // The Edit menu finds and replaces: "Find next" goes on with the last search text.
  void editMenuFindsAgain() {
    Fixture fx;
    TFormScript &w = *fx.Form;
    w.UpdateActions();
    QVERIFY(!w.ActionEditFindNext->isEnabled()); // no tab
    w.FrameEditScript->NewEdit(true, false);
    w.FrameEditScript->ActiveEditor()->SetText("alpha\nbeta\nalpha\n");
    w.UpdateActions();
    QVERIFY(w.ActionEditFind->isEnabled() && w.ActionEditReplace->isEnabled());
    QCOMPARE(w.ActionEditFind->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
    w.SearchDialog->State.SearchText = "alpha";
    w.ActionEditFindNext->trigger();
    w.ActionEditFindNext->trigger();
    QCOMPARE(w.FrameEditScript->ActiveEditor()->CaretLine(), 2);
  }

  // The run state stays in the status bar from the start, also while a hint is shown there.
  void runStateFieldStaysWithHints() {
    Fixture fx;
    TFormScript &w = *fx.Form;
    // The window must be shown and exposed for isVisible to report the status bar panels.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.PanelRunStatus->isVisible() && w.PanelRunStatusText->isVisible());
    QCOMPARE(w.StateText(), QString("Idle"));
    // A temporary status bar message can hide ordinary status bar widgets; the checks below show
    // that both run state panels stay visible while the hint is there.
    w.statusBar()->showMessage(w.ActionRun->statusTip());
    QVERIFY(w.PanelRunStatus->isVisible() && w.PanelRunStatusText->isVisible());
    QCOMPARE(w.statusBar()->currentMessage(), QString("Run script"));
  }

  void tracebackLeadsToTheEditorLine() {
    Fixture fx;
    TFormScript &w = *fx.Form;
    w.FrameEditScript->NewEdit(true, false);
    w.FrameEditScript->ActiveEditor()->SetText("a = 1\nb = 2\n\nraise RuntimeError('boom')\n");
    w.ActionRunExecute();
    QTRY_COMPARE_WITH_TIMEOUT(w.StateText(), QString("Error"), Timeout);
    QVERIFY(fx.Messages().contains("RuntimeError: boom"));
    TFrameEditPy *e = w.FrameEditScript->ActiveEditor();
    QCOMPARE(e->CaretLine(), 3); // "<string>", line 4
    QVERIFY(e->ErrorLineMarked());
    QVERIFY(w.ErrorLineHighlighted());

    // A line naming a file of its own opens that file at its line.
    const QString lib = WriteFile(fx.Dir.filePath("lib.py"), "def f():\n    x = 1\n    raise ValueError()\n");
    QVERIFY(w.ParseErrorLocation(QString("  File \"%1\", line 3, in f").arg(lib), false));
    QCOMPARE(w.FrameEditScript->TabHint(w.FrameEditScript->ActiveIndex()), lib);
    QCOMPARE(w.FrameEditScript->ActiveEditor()->CaretLine(), 2);
    // A line without a file location yields false and leaves the editor as it is.
    QVERIFY(!w.ParseErrorLocation("Traceback (most recent call last):", false));

    // Enter on a line without a location only shows the highlight.
    w.ActionErrOutClearExecute();
    // The messages pane is cleared first, so Enter below acts on a pane whose only line has no
    // location.
    w.WriteMessages("no location here\n", false);
    w.FlushPanes();
    const int tab = w.FrameEditScript->ActiveIndex();
    w.SeErrOut->setFocus();
    QTest::keyClick(w.SeErrOut, Qt::Key_Return);
    QVERIFY(w.ErrorLineHighlighted());
    // The active tab is unchanged, so no file was opened for that line.
    QCOMPARE(w.FrameEditScript->ActiveIndex(), tab);
  }

  void syntaxCheckMarksTheLineOfTheActiveScript() {
    Fixture fx;
    TFormScript &w = *fx.Form;
    w.FrameEditScript->NewEdit(true, false);
    w.FrameEditScript->ActiveEditor()->SetText("x = 1\ny = (\n");
    w.ActionSyntaxCheckExecute();
    QTRY_COMPARE_WITH_TIMEOUT(w.StateText(), QString("Error"), Timeout);
    TFrameEditPy *e = w.FrameEditScript->ActiveEditor();
    QTRY_VERIFY_WITH_TIMEOUT(e->ErrorLineMarked(), Timeout);
    QCOMPARE(e->CaretLine(), 1);
    QVERIFY2(fx.Messages().contains("File \"\", line 2"), qPrintable(fx.Messages()));
  }

  void autoSaveBeforeTheRun() {
    Fixture fx;
    TFormScript &w = *fx.Form;
    const QString a = WriteFile(fx.Dir.filePath("a.py"), "print('old')\n");
    const QString b = WriteFile(fx.Dir.filePath("b.py"), "pass\n");
    // b is opened before a, so Editor(0) is b's tab and Editor(1) is a's. a was opened last, so it
    // is the one that runs.
    w.FrameEditScript->OpenFile(b, false, false);
    w.FrameEditScript->OpenFile(a, false, false);
    w.FrameEditScript->Editor(0)->SetText("x = 2\n");
    w.FrameEditScript->Editor(1)->SetText("print('new')\n");
    w.FrameEditScript->SetAutoSave(true);
    w.ActionRunExecute();
    // The run prints "new", so the edited text of a was run. The file comparisons show that auto
    // save wrote both tabs, not only the active one.
    QTRY_VERIFY_WITH_TIMEOUT(fx.Output().contains("new"), Timeout);
    QFile fa(a), fb(b);
    QVERIFY(fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly));
    QCOMPARE(fa.readAll(), QByteArray("print('new')\n"));
    QCOMPARE(fb.readAll(), QByteArray("x = 2\n"));
    QTRY_COMPARE_WITH_TIMEOUT(w.StateText(), QString("Idle"), Timeout);
  }

  void otherThreadsAppendToThePanes() {
    Fixture fx;
    TFormScript &w = *fx.Form;
    // AppendOutput is called from a plain thread; after join the test polls, since the text
    // reaches the GUI-thread panes only through the event loop.
    std::thread t([&] {
      w.AppendOutput(TFormScript::PaneOutput, "from elsewhere\n");
      w.AppendOutput(TFormScript::PaneMessages, "a message\n");
    });
    t.join();
    QTRY_VERIFY_WITH_TIMEOUT(fx.Output() == "from elsewhere\n" && fx.Messages() == "a message\n", Timeout);
  }

  // Text for a pane, however it comes, keeps the pane at its last MaxPaneLines lines.
  void panesKeepTheirLineLimit() {
    Fixture fx;
    TFormScript &w = *fx.Form;
    std::string chunk;
    for (int i = 0; i < 3 * TFormScript::MaxPaneLines; ++i)
      chunk += "line " + std::to_string(i) + "\n";
    w.AppendOutput(TFormScript::PaneOutput, QString::fromStdString(chunk));
    w.AppendOutput(TFormScript::PaneOutput, "last\n");
    const QString text = fx.Output();
    QCOMPARE(w.SeStdOut->document()->blockCount(), TFormScript::MaxPaneLines);
    QVERIFY(text.startsWith("line " + QString::number(2 * TFormScript::MaxPaneLines + 2) + "\n"));
    QVERIFY(text.endsWith("line " + QString::number(3 * TFormScript::MaxPaneLines - 1) + "\nlast\n"));
  }

  // A script flooding both panes: the panes end with the newest lines in order; a stop during a
  // flood and closing the window during another are safe.
  void floodingScript() {
    Fixture fx;
    TFormScript &w = *fx.Form;
    w.FrameEditScript->NewEdit(true, false);
    // Only 5 stderr lines appear, at 0, 10000, 20000, 30000 and 40000, so the messages pane keeps
    // them all in order.
    w.FrameEditScript->ActiveEditor()->SetText("import sys\n"
                                               "for i in range(50000):\n"
                                               "    print('line %d' % i)\n"
                                               "    if i % 10000 == 0: print('at %d' % i, file=sys.stderr)\n"
                                               "print('END')\n");
    w.ActionRunExecute();
    QTRY_VERIFY_WITH_TIMEOUT(fx.Output().endsWith("END\n"), Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(w.StateText(), QString("Idle"), Timeout);
    const QString out = fx.Output();
    QCOMPARE(w.SeStdOut->document()->blockCount(), TFormScript::MaxPaneLines);
    // These expectations hold for a MaxPaneLines of 10000: the 9998 lines from 40002 to 49999,
    // then END and the trailing empty block.
    QVERIFY(out.startsWith("line 40002\n"));
    QVERIFY(out.endsWith("line 49999\nEND\n"));
    QVERIFY2(fx.Messages().endsWith("at 0\nat 10000\nat 20000\nat 30000\nat 40000\n"),
             qPrintable(fx.Messages()));

    w.FrameEditScript->ActiveEditor()->SetText("while True:\n    print('x' * 100)\n");
    w.ActionStdOutClear->trigger();
    w.ActionRunExecute();
    // Waiting for both state 1 and output proves the stop below hits a script that is already
    // flooding.
    QTRY_VERIFY_WITH_TIMEOUT(w.RunState() == 1 && fx.Output().startsWith("xxx"), Timeout);
    w.ActionStop->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(w.RunState(), 0, Timeout);
    // The stop appears in the messages pane as a UserAbort text, but it marks and highlights no
    // line.
    QTRY_VERIFY2_WITH_TIMEOUT(fx.Messages().contains("UserAbort"), qPrintable(fx.Messages()), Timeout);
    // A stop marks no line of the script.
    QVERIFY(!w.FrameEditScript->ActiveEditor()->ErrorLineMarked());
    QVERIFY(!w.ErrorLineHighlighted());

    w.ActionStdOutClear->trigger();
    w.ActionRunExecute();
    QTRY_VERIFY_WITH_TIMEOUT(w.RunState() == 1 && fx.Output().startsWith("xxx"), Timeout);
    // Destroying the form mid-flood must end the run. The fixture's destructor then finds Form
    // already reset, and resetting it again does nothing.
    fx.Form.reset();
  }

  // The window on the simulated bench, in both languages: the example runs, an error is marked,
  // the search dialog opens; the texts are those of the language.
  void windowOnTheBenchInBothLanguages_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("errorText");
    // Rows run in order, and the row for English comes first.
    QTest::newRow("en") << "en"
                        << "Vexo - Python Script"
                        << "Error"; // English first: German stays installed
    QTest::newRow("de") << "de"
                        << "Vexo - Python-Skript"
                        << "Fehler";
  }
  void windowOnTheBenchInBothLanguages() {
    QFETCH(QString, language);
    QFETCH(QString, title);
    QFETCH(QString, errorText);
    // Installed before the window is built, so its title and state texts come in this language.
    vexo::InstallTranslation(language);
    QTemporaryDir dir;
    TQtGuiDispatcher gui;
    DAppPar par(dir.filePath("vexo.ini").toStdString(), false);
    par.SimEnabled = 1;
    par.SimBenchFile = VEXO_SOURCE_DIR "/examples/bench.ini";
    DScriptContext context;
    {
      // The stack is declared before the window in this scope, so the window is destroyed first
      // and the stack after it; gui is closed only after both.
      DAppStack stack(par);
      QCOMPARE(stack.LoadBench(), 0);
      stack.CreateUsbManager();
      stack.CreateMonitor().Start();
      stack.Publish(context);
      TFormScript w(gui, context, &par, nullptr, VEXO_BIN_DIR "/vexo", VEXO_SOURCE_DIR "/python");
      QCOMPARE(w.windowTitle(), title);
      // At its default width every tool button shows: none is pushed into the overflow.
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      // A visible action whose widget is hidden has been pushed into the toolbar's overflow, which
      // this loop rejects.
      for (QToolBar *bar : w.findChildren<QToolBar *>())
        for (QAction *a : bar->actions())
          if (!a->isSeparator() && a->isVisible() && bar->widgetForAction(a))
            QVERIFY2(bar->widgetForAction(a)->isVisible(), qPrintable(a->text()));
      w.resize(1000, 720);
      const QString shots = VEXO_TEST_BUILD_DIR "/screenshots";
      QDir().mkpath(shots);

      w.FrameEditScript->OpenFile(VEXO_SOURCE_DIR "/examples/read_device.py", false, true);
      w.ActionRunExecute();
      // The run must end, state 0, with the example's output present, and a RunResult of 0 marks a
      // run without error.
      QTRY_VERIFY_WITH_TIMEOUT(w.RunState() == 0 && w.SeStdOut->toPlainText().contains("Drive: name"),
                               Timeout);
      QCOMPARE(w.RunResult(), 0);
      // Gives the event loop a moment to repaint before the window is grabbed.
      QTest::qWait(100);
      QVERIFY(w.grab().save(shots + "/script_run_" + language + ".png"));

      w.FrameEditScript->NewEdit(true, true);
      w.FrameEditScript->ActiveEditor()->SetText(
          "import qz_can\n\n\ndef scale(value, divisor):\n    return value / divisor\n\n\n"
          "print(scale(5, 2))\nprint(scale(5, 0))\n");
      w.ActionRunExecute();
      QTRY_COMPARE_WITH_TIMEOUT(w.StateText(), errorText, Timeout);
      QVERIFY(w.FrameEditScript->ActiveEditor()->ErrorLineMarked());
      QCOMPARE(w.FrameEditScript->ActiveEditor()->CaretLine(), 8);
      QTest::qWait(100);
      QVERIFY(w.grab().save(shots + "/script_error_" + language + ".png"));

      w.SearchDialog->State.SearchText = "scale";
      // FormShow prepares the dialog with the search text set above before it is shown and
      // grabbed.
      w.SearchDialog->FormShow();
      w.SearchDialog->show();
      QVERIFY(QTest::qWaitForWindowExposed(w.SearchDialog));
      QVERIFY(w.SearchDialog->grab().save(shots + "/script_search_" + language + ".png"));
      w.SearchDialog->hide();
      w.FormClose();
    }
    // Closed only after the scope ended, when the window and the stack no longer use the
    // dispatcher.
    gui.Close();
  }
};

QTEST_MAIN(TestScriptWindow)
#include "test_script_window.moc"
