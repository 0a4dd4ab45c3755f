// The language comes from the configuration dialog's choice in the settings file; the German
// catalogue is built into the program.
#include "base/Ini_file.h"
#include "shell/App_gui_util.h"
#include "shell/Form_control_center.h"

#include <QAction>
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
  void germanWindows() {
    QCOMPARE(vexo::InstallTranslation("de"), QString("de"));
    QCOMPARE(vexo::CurrentLanguage(), QString("de"));
    TFormControlCenter cc(Dir.filePath("vexo.ini"));
    QCOMPARE(cc.ActionPrgExit->text(), QString("&Beenden"));
    const QString summary = cc.InfosMemo()->toPlainText();
    QVERIFY2(summary.contains("Serielle Schnittstelle:\n"), qPrintable(summary));
    QVERIFY(summary.contains("   Aktiv\tNein\n"));
    QCOMPARE(TFormControlCenter::SupportJoinStatement(vexo::CurrentLanguage()),
             QString("from qz.cmdutil import *; Support_Join(language='de')"));
  }
};

QTEST_MAIN(TestTranslation)
#include "test_translation.moc"
