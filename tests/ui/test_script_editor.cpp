// The Python source editor, the editor tabs and the search dialog, offscreen: typing rules, the
// occurrence highlight, load and save (encodings, trimming, failures), the tabs' questions, auto
// reload, the remembered tabs and the error mark.
#include "base/App_par.h"
#include "controls/App_gui_util.h"
#include "editor/Dlg_edit_search_replace.h"
#include "editor/Frame_edit.h"
#include "editor/Frame_edit_py.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

namespace {

using S = QsciScintillaBase;

QString WriteFile(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return {};
  f.write(bytes);
  f.close();
  return path;
}

QByteArray ReadFile(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Moves a file's modification time, so a change is seen whatever the file system's resolution.
void Touch(const QString &path, int secondsAhead) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::ReadWrite));
  QVERIFY(
      f.setFileTime(QDateTime::currentDateTime().addSecs(secondsAhead), QFileDevice::FileModificationTime));
}

// Answers message boxes in order and records them.
struct Boxes {
  QStringList Texts;
  QList<int> Answers;
  Boxes() {
    vexo::SetMessageBoxHandler([this](const QString &, const QString &text, unsigned) {
      Texts << text;
      return Answers.isEmpty() ? IdOk : Answers.takeFirst();
    });
  }
  ~Boxes() { vexo::SetMessageBoxHandler(nullptr); }
};

bool Indicated(TFrameEditPy &e, int indicator, int pos) {
  return e.Sci(S::SCI_INDICATORVALUEAT, indicator, pos) != 0;
}

} // namespace

class TestScriptEditor : public QObject {
  Q_OBJECT

private slots:
  void enterKeepsTheIndentationOfTheLineAbove() {
    TFrameEditPy e;
    e.SetText("      x = 1");
    e.GotoPos(11);
    QTest::keyClick(e.Edit, Qt::Key_Return);
    QCOMPARE(e.Text(), QString("      x = 1\n      "));
    QCOMPARE(e.CaretLine(), 1);
    QCOMPARE(e.CaretColumn(), 6);
    e.SetText("y = 2");
    e.GotoPos(5);
    QTest::keyClick(e.Edit, Qt::Key_Return);
    QCOMPARE(e.Text(), QString("y = 2\n"));
    // Ctrl with a letter or a blank never reaches the text.
    QTest::keyClick(e.Edit, Qt::Key_Space, Qt::ControlModifier);
    QTest::keyClick(e.Edit, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(e.Text(), QString("y = 2\n"));
  }

  void selectedWordHighlightsItsOtherWholeWordOccurrences() {
    TFrameEditPy e;
    const QByteArray text = "count counter Count x count\ncount";
    e.SetText(QString::fromUtf8(text));
    e.Sci(S::SCI_SETSEL, 0, 5);
    e.HighlightOccurrences(true);
    QVERIFY(!Indicated(e, TFrameEditPy::OccurrenceIndicator, 0)); // the selection itself
    QVERIFY(!Indicated(e, TFrameEditPy::OccurrenceIndicator, text.indexOf("counter")));
    QVERIFY(!Indicated(e, TFrameEditPy::OccurrenceIndicator, text.indexOf("Count")));
    QVERIFY(Indicated(e, TFrameEditPy::OccurrenceIndicator, text.indexOf("x count") + 2));
    QVERIFY(Indicated(e, TFrameEditPy::OccurrenceIndicator, text.lastIndexOf("count")));
    // A selection over two lines highlights nothing.
    e.Sci(S::SCI_SETSEL, 22, 33);
    e.HighlightOccurrences(true);
    for (int pos = 0; pos < text.size(); ++pos)
      QVERIFY(!Indicated(e, TFrameEditPy::OccurrenceIndicator, pos));
  }

  // Doc strings read well on the editor's white: a contrast of at least 4.5:1.
  void docStringsAreReadable() {
    TFrameEditPy e;
    auto luminance = [](long rgb) {
      auto channel = [](int v) {
        const double c = v / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
      };
      return 0.2126 * channel(rgb & 0xFF) + 0.7152 * channel((rgb >> 8) & 0xFF) +
             0.0722 * channel((rgb >> 16) & 0xFF);
    };
    for (int style : {6, 7}) { // triple-quoted strings, single and double
      const double fore = luminance(e.Sci(S::SCI_STYLEGETFORE, style));
      const double back = luminance(e.Sci(S::SCI_STYLEGETBACK, style));
      const double contrast = (std::max(fore, back) + 0.05) / (std::min(fore, back) + 0.05);
      QVERIFY2(contrast >= 4.5, qPrintable(QString("style %1: %2:1").arg(style).arg(contrast)));
    }
  }

  void keysOfTheEditor() {
    TFrameEditPy e;
    e.SetText("x xy x\nsecond\nthird line\n");
    // Ctrl+Page Down on the word x finds the next whole word x, and again keeps whole words.
    e.GotoPos(1);
    QTest::keyClick(e.Edit, Qt::Key_PageDown, Qt::ControlModifier);
    QCOMPARE(int(e.Sci(S::SCI_GETSELECTIONSTART)), 5);
    QTest::keyClick(e.Edit, Qt::Key_PageDown, Qt::ControlModifier);
    QCOMPARE(int(e.Sci(S::SCI_GETSELECTIONSTART)), 0);
    // After another key the selected x is a plain substring.
    QTest::keyClick(e.Edit, Qt::Key_Shift);
    QTest::keyClick(e.Edit, Qt::Key_PageDown, Qt::ControlModifier);
    QCOMPARE(int(e.Sci(S::SCI_GETSELECTIONSTART)), 2);
    // Alt+Q marks the third line, any key removes the mark.
    QTest::keyClick(e.Edit, Qt::Key_Q, Qt::AltModifier);
    QVERIFY(e.ErrorLineMarked());
    QVERIFY(Indicated(e, TFrameEditPy::ErrorIndicator, int(e.Sci(S::SCI_POSITIONFROMLINE, 2))));
    QTest::keyClick(e.Edit, Qt::Key_Right);
    QVERIFY(!e.ErrorLineMarked());
    QVERIFY(!Indicated(e, TFrameEditPy::ErrorIndicator, int(e.Sci(S::SCI_POSITIONFROMLINE, 2))));
  }

  // The control's own search in the ECMAScript dialect, as the engine expects: groups in the
  // replacement, whole words, and the message when nothing is found.
  void findNextAndReplaceNextOnTheControl() {
    Boxes boxes;
    TFrameEditPy e;
    e.SetText("f(1, 2)\nf(3, 4)\nfx(5, 6)\n");
    e.SearchState.SearchText = "f\\((\\d), (\\d)\\)";
    e.SearchState.ReplaceText = "g(\\2, \\1)";
    e.SearchState.RegExp = true;
    e.SearchState.ReplaceMode = true;
    e.SearchState.Confirmation = false;
    e.SearchReplace(true, true, false, false); // replace next, all
    QCOMPARE(e.Text(), QString("g(2, 1)\ng(4, 3)\nfx(5, 6)\n"));
    QCOMPARE(boxes.Texts, QStringList{"Replaced 2 time(s)."});
    e.SearchState = DSearchDialogState();
    e.SearchState.SearchText = "fx";
    e.SearchState.WordSearch = true;
    e.SearchState.Wrap = false;
    e.GotoPos(0);
    e.SearchReplace(false, true, false, false);
    QCOMPARE(int(e.Sci(S::SCI_GETSELECTIONSTART)), 16);
    e.SearchReplace(false, true, false, false);
    QCOMPARE(boxes.Texts.last(), QString("\"fx\" not found !"));
    QCOMPARE(int(e.Sci(S::SCI_GETSELECTIONSTART)), 16); // the selection stays
  }

  void loadAndSave() {
    QTemporaryDir dir;
    TFrameEditPy e;
    // Not UTF-8: every byte becomes a character, and the file is written back as UTF-8.
    const QString latin = WriteFile(dir.filePath("latin.py"), "s = 'caf\xe9'  \nt = 1\t\n");
    QVERIFY(e.LoadFromFile(latin));
    QVERIFY(e.LoadedAsLatin1);
    QCOMPARE(e.Text(), QString::fromUtf8("s = 'caf\xc3\xa9'  \nt = 1\t\n"));
    QVERIFY(!e.Modified());
    QVERIFY(!e.CanUndo());
    ::chmod(QFile::encodeName(latin).constData(), 0750);
    e.Edit->SendScintilla(S::SCI_APPENDTEXT, 4ul, "u=2 ");
    QVERIFY(e.Modified());
    QString why;
    QVERIFY(e.SaveToFile(latin, &why));
    QCOMPARE(ReadFile(latin), QByteArray("s = 'caf\xc3\xa9'\nt = 1\nu=2"));
    QCOMPARE(e.Text(), QString::fromUtf8("s = 'caf\xc3\xa9'\nt = 1\nu=2"));
    QVERIFY(!e.Modified());
    struct stat st {};
    ::stat(QFile::encodeName(latin).constData(), &st);
    QCOMPARE(int(st.st_mode & 0777), 0750); // the file's permissions are kept

    // A save that fails says why and keeps the text, its modified state and the file.
    e.Edit->SendScintilla(S::SCI_APPENDTEXT, 3ul, "  \n");
    QVERIFY(!e.SaveToFile(dir.filePath("missing/dir/x.py"), &why));
    QVERIFY(!why.isEmpty());
    QVERIFY(e.Modified());
    QVERIFY(e.Text().endsWith("u=2  \n"));
    QCOMPARE(e.FileName, latin);

    // A path that cannot be read opens nothing.
    QVERIFY(!e.LoadFromFile(dir.path(), &why));
    QVERIFY(!why.isEmpty());
    QCOMPARE(e.FileName, latin);
  }

  void searchDialogHistoryAndTexts() {
    TDlgEditSearchReplace d;
    d.State.SearchText = "abc";
    d.FormShow();
    d.OKBtnClick();
    d.State.SearchText = "count";
    d.FormShow();
    QCOMPARE(d.ComboBoxTextSearch->currentText(), QString("abc")); // the last used text
    QTest::keyClick(d.ComboBoxTextSearch->lineEdit(), Qt::Key_Up);
    QCOMPARE(d.ComboBoxTextSearch->currentText(), QString("count")); // the editor's word
    d.ComboBoxTextSearch->setEditText("ABC");
    d.OKBtnClick();
    QCOMPARE(d.ComboBoxTextSearch->count(), 1);
    QCOMPARE(d.ComboBoxTextSearch->itemText(0), QString("ABC"));
    // Replace mode enables its controls; unchecking it disables them.
    d.State.ReplaceMode = true;
    d.FormShow();
    QVERIFY(d.ComboBoxTextReplace->isEnabled() && d.CheckBoxReplaceAll->isEnabled());
    d.CheckBoxReplace->setChecked(false);
    QVERIFY(!d.ComboBoxTextReplace->isEnabled());
    QVERIFY(!d.CheckBoxReplaceAll->isEnabled() && !d.CheckBoxConfirmation->isEnabled());
    // A cancelled dialog still keeps the typed text for find next.
    d.ComboBoxTextSearch->setEditText("typed");
    d.FormClose();
    QCOMPARE(d.State.SearchText, std::string("typed"));

    // Options and histories persist.
    QTemporaryDir dir;
    DAppPar par(dir.filePath("vexo.ini").toStdString(), false);
    d.RadioButtonTypeRegExpSearch->setChecked(true);
    d.CheckBoxOptCaseSensitive->setChecked(true);
    d.StoreSettings(par);
    TDlgEditSearchReplace again;
    again.RestoreSettings(par);
    QVERIFY(again.RadioButtonTypeRegExpSearch->isChecked());
    QVERIFY(again.State.RegExp && again.State.CaseSensitive);
    QCOMPARE(again.ComboBoxTextSearch->itemText(0), QString("ABC"));
  }

  void newTabsAreNumberedAndClosingTheLastLeavesNothingActive() {
    TFrameEdit f;
    f.NewEdit(true, false);
    f.NewEdit(true, false);
    QCOMPARE(f.TabHint(1), QString("- no name - 2"));
    QVERIFY(f.CloseActiveEdit());
    QVERIFY(f.CloseActiveEdit());
    f.NewEdit(true, false);
    QCOMPARE(f.TabHint(0), QString("- no name - 3"));
    QVERIFY(f.CloseActiveEdit());
    QCOMPARE(f.ActiveEditor(), nullptr);
    QVERIFY(!f.ActionCloseActiveEdit->isEnabled());
    QCOMPARE(f.PositionText(), QString("L:---   C:---"));
    QCOMPARE(f.FileNameText(), QString());
  }

  // The wheel and the arrow keys over the tab bar change the active tab, not only the highlight.
  void wheelAndArrowKeysOverTheTabBarActivateTheTab() {
    TFrameEdit f;
    f.resize(600, 400);
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    for (int i = 0; i < 3; ++i)
      f.NewEdit(true, false);
    auto *bar = f.findChild<QTabBar *>(QStringLiteral("TabBarEdit"));
    QVERIFY(bar);
    QCOMPARE(f.ActiveIndex(), 2);
    bar->setFocus();
    QTest::keyClick(bar, Qt::Key_Left);
    QCOMPARE(bar->currentIndex(), 1);
    QCOMPARE(f.ActiveIndex(), 1);
    QCOMPARE(f.ActiveEditor(), f.Editor(1));
    QWheelEvent wheel(QPointF(5, 5), bar->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(bar, &wheel);
    QCOMPARE(bar->currentIndex(), 0);
    QCOMPARE(f.ActiveIndex(), 0);
    QCOMPARE(f.TabHint(f.ActiveIndex()), QString("- no name - 1"));
  }

  void savingANewScriptAsksForItsNameOnce() {
    QTemporaryDir dir;
    TFrameEdit f;
    int asked = 0;
    f.AskSaveFileName = [&](const QString &, const QString &) {
      ++asked;
      return dir.filePath("new.py");
    };
    f.NewEdit(true, false);
    f.ActiveEditor()->SetText("a = 1");
    QVERIFY(f.SaveActive());
    QVERIFY(f.SaveActive());
    QCOMPARE(asked, 1);
    QCOMPARE(f.TabHint(0), dir.filePath("new.py"));
    QCOMPARE(f.TabCaption(0), QString("new.py"));
  }

  void aSaveThatFailsKeepsTheTabModified() {
    QTemporaryDir dir;
    Boxes boxes;
    TFrameEdit f;
    f.AskSaveFileName = [&](const QString &, const QString &) { return dir.filePath("no/such/dir/x.py"); };
    f.NewEdit(true, false);
    f.ActiveEditor()->SetText("a = 1");
    QVERIFY(!f.SaveActive());
    QCOMPARE(boxes.Texts.size(), 1);
    QVERIFY(boxes.Texts[0].contains("cannot be saved"));
    QVERIFY(f.ActiveEditor()->Modified());
    QCOMPARE(f.TabHint(0), QString("- no name - 1"));
  }

  void closingAModifiedTabAsks() {
    Boxes boxes;
    TFrameEdit f;
    f.AskSaveFileName = [](const QString &, const QString &) { return QString(); }; // cancelled
    f.NewEdit(true, false);
    f.ActiveEditor()->SetText("x");
    boxes.Answers = {IdCancel, IdYes, IdNo};
    QVERIFY(!f.CloseActiveEdit()); // Cancel
    QVERIFY(!f.CloseActiveEdit()); // Yes, but the save dialog was cancelled
    QCOMPARE(f.TabCount(), 1);
    QVERIFY(f.CloseActiveEdit()); // No
    QCOMPARE(f.TabCount(), 0);
    QCOMPARE(boxes.Texts[0], QString("- no name - 1\n\nSave the changed Script-File ?"));
  }

  void closeAllSavesTheTickedScripts() {
    QTemporaryDir dir;
    TFrameEdit f;
    const QString a = WriteFile(dir.filePath("a.py"), "a\n"), b = WriteFile(dir.filePath("b.py"), "b\n");
    f.OpenFile(a, false, false);
    f.OpenFile(b, false, false);
    f.Editor(0)->SetText("a2\n");
    f.Editor(1)->SetText("b2\n");
    QStringList shown;
    f.AskSaveList = [&](const QStringList &names, QList<bool> &checked) {
      shown = names;
      if (checked != QList<bool>{true, true}) return IdAbort;
      checked[0] = false;
      return IdYes;
    };
    QVERIFY(f.CloseAllEdits());
    QCOMPARE(shown, (QStringList{"a.py", "b.py"}));
    QCOMPARE(ReadFile(a), QByteArray("a\n"));
    QCOMPARE(ReadFile(b), QByteArray("b2\n"));
    QCOMPARE(f.TabCount(), 0);
    // Abort closes nothing.
    f.OpenFile(a, false, false);
    f.Editor(0)->SetText("changed");
    f.AskSaveList = [](const QStringList &, QList<bool> &) { return IdAbort; };
    QVERIFY(!f.CloseAllEdits());
    QCOMPARE(f.TabCount(), 1);
  }

  void openingAnOpenFileSelectsItsTab() {
    QTemporaryDir dir;
    TFrameEdit f;
    const QString a = WriteFile(dir.filePath("a.py"), "a\n");
    const QString upper = WriteFile(dir.filePath("A.py"), "A\n");
    QCOMPARE(f.OpenFile(a, false, false), 0);
    f.NewEdit(true, false);
    QCOMPARE(f.OpenFile(a, false, false), 0);
    QCOMPARE(f.ActiveIndex(), 0);
    // Names that differ in letter case are different files here.
    QCOMPARE(f.OpenFile(upper, false, false), 2);
    QCOMPARE(f.Editor(2)->Text(), QString("A\n"));
    // A file that cannot be read opens no tab and says why.
    Boxes boxes;
    QCOMPARE(f.OpenFile(dir.filePath("gone.py"), false, false), -1);
    QCOMPARE(f.TabCount(), 3);
    QCOMPARE(boxes.Texts.size(), 1);
  }

  void autoReloadOfFilesChangedOnDisk() {
    QTemporaryDir dir;
    Boxes boxes;
    TFrameEdit f;
    const QString a = WriteFile(dir.filePath("a.py"), "one\n");
    f.OpenFile(a, false, false);
    WriteFile(a, "two\n");
    Touch(a, 10);
    f.CheckFilesChanged(); // auto reload off: nothing
    QCOMPARE(f.Editor(0)->Text(), QString("one\n"));
    f.SetAutoReload(true);
    f.CheckFilesChanged(); // unmodified: reloaded without a question
    QCOMPARE(f.Editor(0)->Text(), QString("two\n"));
    QVERIFY(boxes.Texts.isEmpty());
    // Modified: No keeps the edits and the question comes back; Yes reloads.
    f.Editor(0)->SetText("mine\n");
    WriteFile(a, "three\n");
    Touch(a, 20);
    boxes.Answers = {IdNo, IdYes};
    f.CheckFilesChanged();
    QCOMPARE(f.Editor(0)->Text(), QString("mine\n"));
    f.CheckFilesChanged();
    QCOMPARE(boxes.Texts.size(), 2);
    QCOMPARE(boxes.Texts[0], QString("File \"%1\" was changed on the disk, reload the file ?").arg(a));
    QCOMPARE(f.Editor(0)->Text(), QString("three\n"));
    // A file that is gone leaves the editor alone.
    QFile::remove(a);
    f.CheckFilesChanged();
    QCOMPARE(f.Editor(0)->Text(), QString("three\n"));
  }

  void tabsComeBackAtTheNextStart() {
    QTemporaryDir dir;
    DAppPar par(dir.filePath("vexo.ini").toStdString(), false);
    const QString a = WriteFile(dir.filePath("a.py"), "l0\nl1\nline2\n");
    const QString b = WriteFile(dir.filePath("b.py"), "b\n");
    const QString c = WriteFile(dir.filePath("c.py"), "c\n");
    {
      TFrameEdit f;
      f.InitEditFrame(&par, nullptr);
      f.SaveEditStatus(); // not restored yet: writes nothing
      QCOMPARE(par.ReadIniInt("EditLastStatus", "OpenedEditsCount", -1), -1);
      f.LoadEditStatus();
      f.OpenFile(a, false, false);
      f.Editor(0)->GotoPos(int(f.Editor(0)->Sci(S::SCI_POSITIONFROMLINE, 2)) + 3);
      f.OpenFile(b, false, false);
      f.OpenFile(c, false, false);
      f.NewEdit(true, false);
      f.SelectEdit(2, false);
      f.SaveEditStatus();
    }
    QCOMPARE(par.ReadIniInt("EditLastStatus", "OpenedEditsCount", 0), 4);
    QCOMPARE(QString::fromStdString(par.ReadIniString("EditLastStatus", "OpenedEdit0", "")),
             QString("\"%1\" (2 3) (0 0)").arg(a));
    QFile::remove(b);
    par.WriteIniString("EditLastStatus", "OpenedEdit2",
                       QString("\"%1\" (0 0) (77 -3)").arg(c).toStdString()); // ignored numbers
    TFrameEdit f;
    f.InitEditFrame(&par, nullptr);
    f.LoadEditStatus();
    QCOMPARE(f.TabCount(), 2); // b is gone, the new script is not brought back
    QCOMPARE(f.TabHint(0), a);
    QCOMPARE(f.TabHint(1), c);
    QCOMPARE(f.ActiveIndex(), 1);
    QCOMPARE(f.Editor(0)->CaretLine(), 2);
    QCOMPARE(f.Editor(0)->CaretColumn(), 3);

    // Saved again with fewer tabs and none active: the section holds what is open now, nothing of
    // the earlier save and no empty "ActiveEdit".
    f.CloseAllUnasked();
    f.OpenFile(a, false, false);
    f.SaveEditStatus();
    QCOMPARE(par.ReadIniInt("EditLastStatus", "OpenedEditsCount", 0), 1);
    QVERIFY(!par.ReadIniString("EditLastStatus", "OpenedEdit0", "").empty());
    QCOMPARE(par.ReadIniString("EditLastStatus", "OpenedEdit1", "gone"), std::string("gone"));
    QCOMPARE(par.ReadIniString("EditLastStatus", "ActiveEdit", "none"), a.toStdString());
    f.CloseAllUnasked();
    f.SaveEditStatus();
    QCOMPARE(par.ReadIniString("EditLastStatus", "ActiveEdit", "none"), std::string("none"));
    QCOMPARE(par.ReadIniString("EditLastStatus", "OpenedEdit0", "gone"), std::string("gone"));
  }

  void movingTabsAndTheErrorMark() {
    QTemporaryDir dir;
    TFrameEdit f;
    const QString a = WriteFile(dir.filePath("a.py"), "x = 1\ny = 2\nz = 3\n");
    f.OpenFile(a, false, false);
    f.NewEdit(true, false);
    f.SelectEdit(0, false);
    f.MoveActiveEdit(true); // leftmost: nothing
    QCOMPARE(f.TabHint(0), a);
    f.MoveActiveEdit(false);
    QCOMPARE(f.TabHint(1), a);
    QCOMPARE(f.ActiveIndex(), 1);

    f.ShowErrorLocation(a, 1, false);
    TFrameEditPy *e = f.ActiveEditor();
    QVERIFY(e->ErrorLineMarked());
    QCOMPARE(e->CaretLine(), 1);
    bool present, modified, undo, redo;
    e->Sci(S::SCI_LINEDOWN); // column 1 stays: the mark stays
    f.GetEditState(present, modified, undo, redo);
    QVERIFY(e->ErrorLineMarked());
    e->Sci(S::SCI_CHARRIGHT); // another column: the mark goes
    f.GetEditState(present, modified, undo, redo);
    QVERIFY(!e->ErrorLineMarked());
    // A location in a file not yet open opens it; a missing file changes nothing.
    const QString other = WriteFile(dir.filePath("other.py"), "1\n2\n3\n4\n");
    f.ShowErrorLocation(other, 3, false);
    QCOMPARE(f.TabHint(f.ActiveIndex()), other);
    QCOMPARE(f.ActiveEditor()->CaretLine(), 3);
    f.ShowErrorLocation(dir.filePath("missing.py"), 0, false);
    QCOMPARE(f.TabHint(f.ActiveIndex()), other);
  }
};

QTEST_MAIN(TestScriptEditor)
#include "test_script_editor.moc"
