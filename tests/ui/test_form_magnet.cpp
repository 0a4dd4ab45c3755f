// Windows snap to each other within 5 pixels.
#include "shell/Dx_form_magnet.h"

#include <QWidget>
#include <QtTest>

class TestFormMagnet : public QObject {
  Q_OBJECT

private slots:
  void snapPosition_data() {
    // The other window covers x 100..299, y 100..199.
    QTest::addColumn<QRect>("moving");
    QTest::addColumn<QPoint>("expected");
    QTest::newRow("4 px right of its right edge: touches") << QRect(304, 120, 50, 50) << QPoint(300, 120);
    QTest::newRow("5 px: still snaps") << QRect(305, 120, 50, 50) << QPoint(300, 120);
    QTest::newRow("6 px: free") << QRect(306, 120, 50, 50) << QPoint(306, 120);
    QTest::newRow("left of its left edge") << QRect(47, 130, 50, 50) << QPoint(50, 130);
    QTest::newRow("below, left edges lined up") << QRect(103, 202, 50, 50) << QPoint(100, 200);
    QTest::newRow("above, right edges lined up") << QRect(252, 46, 50, 50) << QPoint(250, 50);
    QTest::newRow("far away on the other axis: free") << QRect(304, 400, 50, 50) << QPoint(304, 400);
    QTest::newRow("overlapping in the middle: free") << QRect(150, 120, 50, 50) << QPoint(150, 120);
  }
  void snapPosition() {
    QFETCH(QRect, moving);
    QFETCH(QPoint, expected);
    QCOMPARE(TDxFormMagnet::SnapPosition(moving, {QRect(100, 100, 200, 100)}), expected);
  }

  void placeBeside_data() {
    // The anchor covers x 0..699, y 0..399 of a 1400 x 1000 area.
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("right of it") << QRect(300, 200, 600, 500) << QRect(700, 0, 600, 500);
    QTest::newRow("too wide for the right: below") << QRect(300, 200, 900, 500) << QRect(0, 400, 900, 500);
    // Right, pushed back into the area, covers 250 x 400 of the anchor; below, pushed up, 700 x 100.
    QTest::newRow("fits nowhere whole: the least cover")
        << QRect(300, 200, 950, 700) << QRect(0, 300, 950, 700);
  }
  void placeBeside() {
    QFETCH(QRect, frame);
    QFETCH(QRect, expected);
    QCOMPARE(TDxFormMagnet::PlaceBeside(frame, QRect(0, 0, 700, 400), QRect(0, 0, 1400, 1000)), expected);
  }

  // A window without a place of its own opens beside the first one, not over it; one the program
  // placed stays where it was put.
  void newWindowOpensBesideTheFirst() {
    TDxFormMagnet magnet;
    QWidget anchor, fresh, placed;
    anchor.setGeometry(40, 40, 300, 200);
    fresh.resize(200, 100);
    placed.setGeometry(60, 500, 200, 100);
    for (QWidget *w : {&anchor, &fresh, &placed})
      magnet.AddWindow(w);
    anchor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&anchor));
    fresh.show();
    placed.show();
    QVERIFY(QTest::qWaitForWindowExposed(&placed));
    QVERIFY(!fresh.frameGeometry().intersects(anchor.frameGeometry()));
    QCOMPARE(fresh.frameGeometry().left(), anchor.frameGeometry().right() + 1);
    QCOMPARE(placed.geometry().topLeft(), QPoint(60, 500));
  }

  void movedWindowSnaps() {
    TDxFormMagnet magnet;
    QWidget a;
    QWidget b;
    a.setGeometry(100, 100, 200, 100);
    b.setGeometry(500, 500, 80, 60);
    magnet.AddWindow(&a);
    magnet.AddWindow(&b);
    a.show();
    b.show();
    QVERIFY(QTest::qWaitForWindowExposed(&b));
    const QRect af = a.frameGeometry();
    b.move(af.right() + 1 + 3, af.top() + 2);
    QTRY_COMPARE(b.frameGeometry().topLeft(), QPoint(af.right() + 1, af.top()));
  }
};

QTEST_MAIN(TestFormMagnet)
#include "test_form_magnet.moc"
