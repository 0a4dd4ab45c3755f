// The about box and how the two main windows look: offscreen screenshots for a person to check.
#include "base/App_util.h"
#include "shell/Dlg_about.h"
#include "shell/Form_control_center.h"

#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>

class TestAbout : public QObject {
  Q_OBJECT

  static QString ShotDir() {
    // The build folder comes from a compile-time macro joined to the literal; mkpath also succeeds
    // when the folder exists, and its result is ignored because a failure still shows up as a
    // failed save below.
    const QString dir = QStringLiteral(VEXO_TEST_BUILD_DIR "/screenshots");
    QDir().mkpath(dir);
    return dir;
  }

  // Not blank: a grab of a finished window has many colours.
  static int DistinctColours(const QImage &img) {
    // Samples every third pixel in each direction, so a 300 by 200 grab checks 100 times 67, or
    // 6700, pixels.
    QSet<QRgb> colours;
    for (int y = 0; y < img.height(); y += 3)
      for (int x = 0; x < img.width(); x += 3)
        colours.insert(img.pixel(x, y));
    return colours.size();
  }

private slots:
  void contents() {
    TFormAbout about;
    QCOMPARE(about.LblAppName->text(), QString("Vexo"));
    QCOMPARE(about.LblVersion->text(),
             QString("Brevicor,  Version  ") + QString::fromStdString(GetFileVersionText()));
    QVERIFY(about.windowTitle().contains("Vexo"));
    // The notices are blocks separated by one blank line; exactly four are expected, in this
    // order.
    const QStringList blocks = about.MemoNotices->toPlainText().split("\n\n");
    QCOMPARE(blocks.size(), 4);
    QVERIFY(blocks[0].startsWith("Vexo"));
    QVERIFY(blocks[1].startsWith("Qt"));
    QVERIFY(blocks[2].startsWith("Python"));
    QVERIFY(blocks[3].startsWith("QScintilla"));
    QVERIFY(about.MemoNotices->isReadOnly());
    QCOMPARE(about.MemoNotices->lineWrapMode(), QPlainTextEdit::NoWrap);
    QVERIFY(about.LblWebLink->text().startsWith("https://"));
    QVERIFY(about.LblEMailLink->text().contains('@'));
  }

  void screenshots() {
    QTemporaryDir dir;
    TFormAbout about;
    // The settings file sits in the temporary folder, so the screenshot leaves no settings behind.
    TFormControlCenter cc(dir.filePath("vexo.ini"));
    cc.SetAboutBox(&about);
    cc.AddStatusLine("INFO: CAN monitor started");
    cc.AddStatusLine("OK: CAN-USB interface 0 opened (sim)");
    cc.AddStatusLine("ERROR: CAN parallel port: no card found");
    // The provider fills its out-parameter and returns true, so the window shows a USB interface
    // as present.
    cc.SetUsbStateProvider([](uint32_t &fw) {
      fw = 0x01020304;
      return true;
    });
    cc.ShowConfigSummary();
    cc.show();
    // Grabbing before the window is exposed could capture an unpainted window and fail the colour
    // check.
    QVERIFY(QTest::qWaitForWindowExposed(&cc));
    const QImage ccShot = cc.grab().toImage();
    QVERIFY(ccShot.save(ShotDir() + "/control_center.png"));
    QVERIFY(DistinctColours(ccShot) > 20);

    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    const QImage aboutShot = about.grab().toImage();
    QVERIFY(aboutShot.save(ShotDir() + "/about.png"));
    QVERIFY(DistinctColours(aboutShot) > 20);

    // The tray icons of the run states side by side: not started, idle, running, pausing, error.
    QImage strip(5 * 40, 40, QImage::Format_ARGB32);
    // A fresh ARGB32 image holds undefined pixels, so it is filled before the icons are drawn.
    strip.fill(Qt::white);
    QPainter p(&strip);
    for (int i = 0; i < 5; ++i)
      p.drawPixmap(i * 40 + 4, 4, TFormControlCenter::TrayIconImage(i).pixmap(32, 32));
    // The painter is ended so the image is no longer being painted on when it is saved.
    p.end();
    QVERIFY(strip.save(ShotDir() + "/tray_icons.png"));
  }
};

QTEST_MAIN(TestAbout)
#include "test_about.moc"
