// The output views' text rules as a table of chunks in, lines and column out, and the widgets on
// top of them: where the caret lands, which item is selected, what each keeps of a CR.
#include "controls/Dx_output_views.h"

#include <QTextBlock>
#include <QtTest>

Q_DECLARE_METATYPE(DxOutputKind)

namespace {

// "\n" between lines; the chunks go in one after the other.
QString Apply(DxOutputKind kind, const QStringList &chunks, int *column = nullptr) {
  DxOutputText core(kind);
  std::vector<std::u32string> lines;
  for (const QString &chunk : chunks) {
    const std::u32string last = lines.empty() ? std::u32string() : lines.back();
    DxOutputEdit edit = core.Put(last, chunk.toStdU32String());
    if (!lines.empty()) lines.pop_back();
    lines.insert(lines.end(), edit.Lines.begin(), edit.Lines.end());
  }
  if (column) *column = core.Column();
  QStringList out;
  for (const auto &l : lines)
    out << QString::fromStdU32String(l);
  return out.join(QLatin1Char('|'));
}

} // namespace

class TestOutputViews : public QObject {
  Q_OBJECT

private slots:
  void rules_data() {
    QTest::addColumn<DxOutputKind>("kind");
    QTest::addColumn<QStringList>("chunks");
    QTest::addColumn<QString>("lines"); // "|" between lines
    QTest::addColumn<int>("column");
    using K = DxOutputKind;
    const QStringList crText{QStringLiteral("abcdef\rXY")};
    // The terminal's append rules.
    QTest::newRow("terminal: three chunks") << K::Terminal << QStringList{"ab", "c\n", "d"} << "abc|d" << 1;
    QTest::newRow("terminal: backspace") << K::Terminal << QStringList{"abc\b"} << "ab" << 2;
    QTest::newRow("terminal: backspace on empty line") << K::Terminal << QStringList{"a\n\b\b"} << "a|" << 0;
    QTest::newRow("terminal: lone line feed") << K::Terminal << QStringList{"\n"} << "|" << 0;
    QTest::newRow("terminal: answers ending in CR")
        << K::Terminal << QStringList{">>:1\r>>:2\r"} << ">>:1|>>:2|" << 0;
    QTest::newRow("terminal: CR LF is one line end") << K::Terminal << QStringList{"a\r\nb"} << "a|b" << 1;
    QTest::newRow("terminal: CR LF across chunks") << K::Terminal << QStringList{"a\r", "\nb"} << "a|b" << 1;
    QTest::newRow("terminal: LF CR") << K::Terminal << QStringList{"a\n\rb"} << "a||b" << 1;
    QTest::newRow("terminal: CR CR") << K::Terminal << QStringList{"a\r\rb"} << "a||b" << 1;
    // The other views, on the same kind of input.
    QTest::newRow("synedit: CR overwrites") << K::SynEdit << crText << "XYcdef" << 2;
    QTest::newRow("synedit: CR at the end of a put") << K::SynEdit << QStringList{"abc\r", "Z"} << "Zbc" << 1;
    QTest::newRow("synedit: backspace") << K::SynEdit << QStringList{"abc\b", "d"} << "abd" << 3;
    QTest::newRow("synedit: line feed") << K::SynEdit << QStringList{"ab\ncd"} << "ab|cd" << 2;
    QTest::newRow("memo: CR is a character") << K::Memo << crText << "abcdef\rXY" << 0;
    QTest::newRow("richedit: backspace") << K::RichEdit << QStringList{"ab\b\n"} << "a|" << 0;
    QTest::newRow("listbox: CR ignored") << K::ListBox << crText << "abcdefXY" << 0;
    QTest::newRow("listbox: two items") << K::ListBox << QStringList{"a\nb"} << "a|b" << 0;
    QTest::newRow("non-ASCII backspace")
        << K::Memo << QStringList{QString::fromUtf8("ä€\b")} << QString::fromUtf8("ä") << 0;
  }
  void rules() {
    QFETCH(DxOutputKind, kind);
    QFETCH(QStringList, chunks);
    QFETCH(QString, lines);
    QFETCH(int, column);
    int col = -1;
    QCOMPARE(Apply(kind, chunks, &col), lines);
    if (kind == DxOutputKind::SynEdit || kind == DxOutputKind::Terminal) QCOMPARE(col, column);
  }

  void memoLogsTheLineOnBackspace() {
    DxOutputText core(DxOutputKind::Memo);
    const DxOutputEdit edit = core.Put(U"x", U"ab\bc\b");
    QCOMPARE(QString::fromStdU32String(edit.Debug), QStringLiteral("xab\nxac\n"));
  }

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
