// The language comes from the configuration dialog's choice in the settings file, else from the
// environment; the German catalogue is built into the program and also serves the core's texts.
#include "base/App_tr.h"
#include "base/Dx_num_check.h"
#include "base/File_util.h"
#include "base/Ini_file.h"
#include "canmon/Form_edit_dialogs.h"
#include "controls/App_gui_util.h"
#include "shell/Form_control_center.h"

#include <QAction>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

class TestTranslation : public QObject {
  Q_OBJECT
  QTemporaryDir Dir;

private slots:
  void languageChoiceFromTheSettings_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("choice");
    QTest::newRow("no file") << QString() << "default";
    QTest::newRow("German") << "[TDlgConfiguration]\nRbtnLanguageDefault=0\nRbtnLanguageDe=1\n"
                            << "de";
    QTest::newRow("English") << "[TDlgConfiguration]\nRbtnLanguageEn=1\nRbtnLanguageDe=0\n"
                             << "en";
    QTest::newRow("default checked") << "[TDlgConfiguration]\nRbtnLanguageDefault=1\n"
                                     << "default";
    QTest::newRow("garbage") << "[TDlgConfiguration]\nRbtnLanguageDe=yes please\n"
                             << "default";
  }
  void languageChoiceFromTheSettings() {
    QFETCH(QString, content);
    QFETCH(QString, choice);
    const QString ini = Dir.filePath(QString("lang_%1.ini").arg(QTest::currentDataTag()).replace(' ', '_'));
    if (!content.isNull()) {
      QFile f(ini);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(content.toUtf8());
    }
    QCOMPARE(vexo::ReadLanguageChoice(ini), choice);
  }

  // Last: the translators stay installed for the rest of the program.
  void germanFromTheEnvironment() {
    // Before: the core's texts are English.
    QCOMPARE(AppTr("NumCheck", NumErrorHint(NumErrorRange)), std::string("Error: Value out of range."));
    qunsetenv("LC_ALL");
    qunsetenv("LC_MESSAGES");
    qputenv("LANG", "C.UTF-8");
    qputenv("LANGUAGE", "de");
    QCOMPARE(vexo::InstallTranslation("default"), QString("de"));
    QCOMPARE(vexo::CurrentLanguage(), QString("de"));

    // Texts of the core, translated where they are used and where they are produced.
    QCOMPARE(AppTr("NumCheck", NumErrorHint(NumErrorRange)),
             std::string("Fehler: Wert außerhalb des Bereichs."));
    std::string text, reason;
    QCOMPARE(vexo::ReadFileText(Dir.path().toStdString(), text, &reason), int(vexo::FileError));
    QVERIFY2(QString::fromStdString(reason).startsWith("kann nicht gelesen werden: \""), reason.c_str());
    QVERIFY2(QString::fromStdString(reason).endsWith("\": ist ein Ordner"), reason.c_str());

    TFormControlCenter cc(Dir.filePath("vexo.ini"));
    QCOMPARE(cc.ActionPrgExit->text(), QString("&Beenden"));
    const QString summary = cc.InfosMemo()->toPlainText();
    QVERIFY2(summary.contains("Serielle Schnittstelle:\n"), qPrintable(summary));
    QVERIFY(summary.contains("   Aktiv\tNein\n"));
    QCOMPARE(TFormControlCenter::SupportJoinStatement(vexo::CurrentLanguage()),
             QString("from qz.cmdutil import *; Support_Join(language='de')"));

    // The monitor's dialogs prefill the name in the user's language.
    TFormEditObj object;
    object.ResetForNew();
    QCOMPARE(object.EdName->text(), QString("ohne Name"));
    QCOMPARE(object.windowTitle(), QString("Neues CAN-Objekt"));
    TFormEditVarSdo sdo;
    sdo.ResetForNew();
    QCOMPARE(sdo.EdName->text(), QString("ohne Name"));
  }
};

QTEST_MAIN(TestTranslation)
#include "test_translation.moc"
