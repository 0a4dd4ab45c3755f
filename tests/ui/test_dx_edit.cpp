// The validating edit as a user types into it: value, error state, colours and hint per value type,
// and the message a dialog shows on OK.
#include "controls/App_gui_util.h"
#include "controls/Dx_edit.h"

#include <QClipboard>
#include <QtTest>

class TestDxEdit : public QObject {
  Q_OBJECT

private slots:
  // Each row gives a value type code, the typed text, the expected ErrorState (0 fine, -1 bad
  // syntax, -2 out of range) and the expected Value. Rows with bad syntax expect 0.0, while
  // out-of-range rows still expect the parsed number, so "256" gives 256.0.
  void typing_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("state");
    QTest::addColumn<double>("value");
    QTest::newRow("uint8 255") << 48 << "255" << 0 << 255.0;
    QTest::newRow("uint8 256 out of range") << 48 << "256" << -2 << 256.0;
    QTest::newRow("uint8 -1 bad syntax") << 48 << "-1" << -1 << 0.0;
    QTest::newRow("uint8 12G bad syntax") << 48 << "12G" << -1 << 0.0;
    QTest::newRow("uint32 0x hex") << 50 << "0xFFFFFFFF" << 0 << 4294967295.0;
    QTest::newRow("uint32 trailing H") << 50 << "FFFFFFFFH" << 0 << 4294967295.0;
    // The number that parses as hex above is expected to fail when written in decimal, with state
    // -1.
    QTest::newRow("uint32 same in decimal") << 50 << "4294967295" << -1 << 0.0;
    QTest::newRow("int32 negative hex") << 34 << "-0x10" << 0 << -16.0;
    QTest::newRow("int32 trailing b") << 34 << "1010b" << 0 << 10.0;
    QTest::newRow("int32 leading b") << 34 << "b1010" << 0 << 10.0;
    QTest::newRow("int32 0b102") << 34 << "0b102" << -1 << 0.0;
    QTest::newRow("bool 2") << 16 << "2" << -2 << 2.0;
    QTest::newRow("float 1.5") << 64 << "1.5" << 0 << 1.5;
    QTest::newRow("float 7") << 64 << "7" << 0 << 7.0;
    // 1e39 parses but is outside this type's range, so Value stays 1e39 with state -2.
    QTest::newRow("float beyond its range") << 64 << "1e39" << -2 << 1e39;
    // Type 0 accepts any text, with state 0 and value 0.0.
    QTest::newRow("free text") << 0 << "anything" << 0 << 0.0;
  }

  // Every key the user types checks the text again; the look follows the state.
  void typing() {
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(int, state);
    QFETCH(double, value);
    // The tooltip and base colour are read before typing, so the test can check they are unchanged
    // when there is no error.
    TDxEdit edit;
    edit.setToolTip("normal hint");
    const QColor normal = edit.palette().color(QPalette::Base);
    edit.SetValueType(type);
    // keyClicks sends one key per character, so the check runs after each key; only the state
    // after the last key is compared.
    QTest::keyClicks(&edit, text);
    QCOMPARE(edit.ErrorState(), state);
    QCOMPARE(edit.Value(), value);
    const QColor colour = edit.palette().color(QPalette::Base);
    if (state == -1) {
      QCOMPARE(colour, TDxEdit::SyntaxErrorColor());
      QCOMPARE(edit.toolTip(), QString("Error: Bad syntax of number."));
    } else if (state == -2) {
      QCOMPARE(colour, TDxEdit::RangeErrorColor());
      QCOMPARE(edit.toolTip(), QString("Error: Value out of range."));
    } else {
      QCOMPARE(colour, normal);
      QCOMPARE(edit.toolTip(), QString("normal hint"));
    }
  }

  // The error look goes away with the error, and the saved look is the one from before the first
  // error even when the error changes its kind on the way.
  void recovery_and_paste() {
    TDxEdit edit;
    edit.setToolTip("Node-ID [1..127]");
    const QColor normal = edit.palette().color(QPalette::Base);
    // With range 1..127, "0" parses but is out of range (-2). The appended "x" turns the text into
    // "0x", which is bad syntax (-1).
    edit.SetValueType(48);
    edit.SetValueRange(1, 127);
    QTest::keyClicks(&edit, "0");
    QCOMPARE(edit.ErrorState(), -2);
    QTest::keyClicks(&edit, "x");
    QCOMPARE(edit.ErrorState(), -1);
    // Pasting over the whole selection replaces the text, so "0x7F" is checked as a whole. It
    // gives 127 and brings back the colour and hint saved before the first error.
    edit.selectAll();
    QApplication::clipboard()->setText("0x7F");
    edit.paste();
    QCOMPARE(edit.ErrorState(), 0);
    QCOMPARE(edit.Value(), 127.0);
    QCOMPARE(edit.palette().color(QPalette::Base), normal);
    QCOMPARE(edit.toolTip(), QString("Node-ID [1..127]"));
    // SetValue is checked as well: 200 is above 127.
    edit.SetValue("200");
    QCOMPARE(edit.ErrorState(), -2);
  }

  void report_on_ok() {
    QWidget panel;
    auto *first = new TDxEdit(&panel);
    auto *second = new TDxEdit(&panel);
    auto *third = new TDxEdit(&panel);
    first->SetValueType(48);
    second->SetValueType(48);
    third->SetValueType(48);
    first->SetValue("1");
    second->SetValue("300");
    third->SetValue("zz");
    QStringList shown;
    // Only the high nibble of the flags is recorded, in hex, so the expected "30" compares that
    // part alone.
    vexo::SetMessageBoxHandler([&](const QString &title, const QString &text, unsigned flags) {
      shown << title + "|" + text + "|" + QString::number(flags & 0xF0, 16);
      return IdOk;
    });
    // ReportEditError returns true when the edit holds an error. The first edit has none, and with
    // false the third shows no box, as shown.isEmpty() confirms.
    QVERIFY(!ReportEditError(first, true));
    QVERIFY(ReportEditError(third, false));
    QVERIFY(shown.isEmpty());
    // FindEditError reports only the first edit with an error, so the "zz" edit stays silent until
    // the second edit is valid.
    QVERIFY(FindEditError(&panel, true)); // stops at the second
    QCOMPARE(shown, QStringList{"Vexo - Input Error|Value \"300\" is out of range.|30"});
    second->SetValue("3");
    QVERIFY(FindEditError(&panel, true));
    QCOMPARE(shown.last(), QString("Vexo - Input Error|Bad syntax.\n\nCan't convert \"zz\" to a value.|30"));
    third->SetValue("4");
    // With all three edits valid it returns false and adds no message.
    QVERIFY(!FindEditError(&panel, true));
    QCOMPARE(shown.size(), 2);
    // This drops the lambda, which refers to the local list that goes out of scope.
    vexo::SetMessageBoxHandler(nullptr);
  }
};

QTEST_MAIN(TestDxEdit)
#include "test_dx_edit.moc"
