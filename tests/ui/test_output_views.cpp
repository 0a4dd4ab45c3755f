// The output views on top of their text rules (tested in tests/script/test_output_text.cpp): where
// the caret lands, which item is selected, what each keeps of a CR, how a pane keeps its line limit.
#include "controls/Dx_output_views.h"

#include <QTextBlock>
#include <QtTest>

class TestOutputViews : public QObject {
  Q_OBJECT

private slots:
  void synEditCaretFollowsTheWriteColumn() {
    TDxSynEdit view;
    view.PutString("abcdef\rXY");
    QCOMPARE(view.toPlainText(), QStringLiteral("XYcdef"));
    QCOMPARE(view.textCursor().positionInBlock(), 2);
    view.PutString(std::string("\nnext"));
    QCOMPARE(view.toPlainText(), QStringLiteral("XYcdef\nnext"));
    QCOMPARE(view.textCursor().blockNumber(), 1);
    QCOMPARE(view.textCursor().positionInBlock(), 4);
    view.PutString(static_cast<const char *>(nullptr)); // nothing
    QCOMPARE(view.printf("%d-%s", 42, "x"), 4);
    QCOMPARE(view.toPlainText(), QStringLiteral("XYcdef\nnext42-x"));
    view.ClearAll();
    view.PutString("z");
    QCOMPARE(view.toPlainText(), QStringLiteral("z"));
  }

  // The limit is the document's maximum block count; a put that fills it replaces the text.
  void synEditKeepsItsLineLimit() {
    TDxSynEdit view;
    view.setMaximumBlockCount(10);
    view.PutString("old\npartial");
    std::string flood;
    for (int i = 0; i < 25; ++i)
      flood += std::to_string(i) + "\n";
    view.PutString(flood);
    QCOMPARE(view.document()->blockCount(), 10);
    QCOMPARE(view.document()->firstBlock().text(), QStringLiteral("16"));
    QCOMPARE(view.textCursor().blockNumber(), 9);
    view.PutString("24b\nlast");
    QCOMPARE(view.document()->blockCount(), 10);
    QCOMPARE(view.document()->lastBlock().text(), QStringLiteral("last"));
    QCOMPARE(view.document()->lastBlock().previous().text(), QStringLiteral("24b"));
  }

  void listBoxSelectsTheLastItem() {
    TDxListBox list;
    list.PutString("a\nb");
    QCOMPARE(list.count(), 2);
    QCOMPARE(list.item(0)->text(), QStringLiteral("a"));
    QCOMPARE(list.item(1)->text(), QStringLiteral("b"));
    QCOMPARE(list.currentRow(), 1);
    list.printf("c\n%s", "d");
    QCOMPARE(list.count(), 3);
    QCOMPARE(list.item(1)->text(), QStringLiteral("bc"));
    QCOMPARE(list.currentRow(), 2);
  }

  void memoAndRichEditKeepTheCarriageReturn() {
    TDxMemo memo;
    memo.PutString("abcdef\rXY");
    QCOMPARE(memo.document()->lastBlock().text(), QStringLiteral("abcdef\u240DXY")); // shown as its symbol
    memo.PutString("\bZ");
    QCOMPARE(memo.document()->lastBlock().text(), QStringLiteral("abcdef\u240DXZ"));
    TDxRichEdit rich;
    rich.PutString("\n");
    QCOMPARE(rich.document()->blockCount(), 2);
  }
};

QTEST_MAIN(TestOutputViews)
#include "test_output_views.moc"
