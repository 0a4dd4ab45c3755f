/*
 * Implements the output widgets, each around one DxOutputText core. On every Put the current last
 * line and the new characters go to core.Put, which returns the lines that replace that last line.
 * The list box applies them to its items. The memo, rich edit and syn edit use DxPutToDocument,
 * and only the syn edit keeps the caret at the core's column. Each printf formats through DxFormat
 * and then calls PutString.
 */
#include "controls/Dx_output_views.h"

#include <QScrollBar>
#include <QTextBlock>

#include <cmath>
#include <cstdarg>
#include <cstring>

namespace {
// The character shown in a document in place of a CR inside a line.
const QChar CrSymbol(0x240D);
} // namespace

std::u32string DxOutputChars(const char *text, size_t length) {
  return QString::fromUtf8(text, static_cast<qsizetype>(length)).toStdU32String();
}

std::string DxFormat(const char *format, va_list args) {
  va_list copy;
  // A copy is needed because the sizing call consumes its va_list, and args must stay intact for
  // the second call.
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // A negative result (a format error) and an empty result both give an empty string.
  if (n <= 0) return std::string();
  // One extra byte holds vsnprintf's terminator, which the resize then drops. Example: n 5 gives a
  // 6-byte buffer cut back to 5 characters.
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<size_t>(n));
  return out;
}

std::u32string DxPutToDocument(QTextDocument &document, QTextCursor *caret, DxOutputText &core,
                               std::u32string_view text, int maxLines) {
  // With no explicit limit the document's maximum block count is used, where 0 means no limit.
  if (maxLines <= 0) maxLines = std::max(0, document.maximumBlockCount());
  core.SetLineLimit(static_cast<size_t>(maxLines));
  QTextCursor c(&document);
  c.beginEditBlock();
  c.movePosition(QTextCursor::End);
  // The cursor selects the whole last line, which insertText later replaces.
  c.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
  QString last = c.selectedText();
  // Symbols are turned back into CRs, so the core sees the line as it was written.
  last.replace(CrSymbol, QLatin1Char('\r'));
  const DxOutputEdit edit = core.Put(last.toStdU32String(), text);
  QString joined;
  for (size_t i = 0; i < edit.Lines.size(); ++i) {
    if (i > 0) joined += QLatin1Char('\n');
    joined += QString::fromStdU32String(edit.Lines[i]);
  }
  if (edit.ReplaceAll) {
    // Otherwise the selection on the last line stays, and the new lines replace that line in
    // place.
    c.select(QTextCursor::Document);
  } else if (maxLines > 0) {
    // The lines the limit pushes out go first, by position: the document's own trimming would
    // lay each of them out before removing it.
    const int after = document.blockCount() - 1 + static_cast<int>(edit.Lines.size());
    if (after > maxLines) {
      QTextCursor top(&document);
      top.setPosition(document.findBlockByNumber(after - maxLines).position(), QTextCursor::KeepAnchor);
      top.removeSelectedText();
    }
  }
  // A document cannot hold a CR inside a line (it would start a new one): the views that keep it
  // as a character show its symbol, which also reads back as that character.
  joined.replace(QLatin1Char('\r'), CrSymbol);
  c.insertText(joined);
  c.endEditBlock();
  if (caret) {
    QTextCursor end(&document);
    end.movePosition(QTextCursor::End);
    end.movePosition(QTextCursor::StartOfBlock);
    // A block's length includes its separator, hence the -1.
    const int lineLength = document.lastBlock().length() - 1;
    // The column is clamped so the cursor never moves past the end of the last line.
    end.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, std::min(core.Column(), lineLength));
    *caret = end;
  }
  return edit.Debug;
}

namespace {

void DebugOut(const std::u32string &text) {
  if (!text.empty()) DebugPrint("%s", QString::fromStdU32String(text).toUtf8().constData());
}

} // namespace

// --- TDxListBox

TDxListBox::TDxListBox(QWidget *parent) : QListWidget(parent) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void TDxListBox::PutString(const char *text) {
  if (text) Put(text, std::strlen(text));
}

void TDxListBox::PutString(const std::string &text) {
  Put(text.data(), text.size());
}

int TDxListBox::printf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  const std::string s = DxFormat(format, args);
  va_end(args);
  PutString(s);
  return static_cast<int>(s.size());
}

void TDxListBox::Widen(const QString &line) {
  if (!WidenScroll) return;
  // The measured width gets a 10% margin.
  const int needed = static_cast<int>(std::lround(fontMetrics().horizontalAdvance(line) * 1.1));
  if (needed <= ScrollWidth) return; // the range only grows
  ScrollWidth = needed;
  // The scroll range is the line width minus the visible width, and it never goes below 0.
  horizontalScrollBar()->setRange(0, std::max(0, ScrollWidth - viewport()->width()));
}

void TDxListBox::Put(const char *text, size_t length) {
  if (DebugCopy) DebugPrint("%.*s", static_cast<int>(length), text);
  // Repaints are held off while the items change, then resumed once after the batch.
  setUpdatesEnabled(false);
  // The last item's text, or empty when the list has no items.
  const std::u32string last = count() ? item(count() - 1)->text().toStdU32String() : std::u32string();
  const DxOutputEdit edit = Core.Put(last, DxOutputChars(text, length));
  for (size_t i = 0; i < edit.Lines.size(); ++i) {
    const QString line = QString::fromStdU32String(edit.Lines[i]);
    // The first returned line overwrites the last item, and each further line becomes a new item.
    if (i == 0 && count())
      item(count() - 1)->setText(line);
    else
      addItem(line);
    // Every line but the last is measured here, and the final last item is measured once after the
    // loop.
    if (i + 1 < edit.Lines.size()) Widen(line);
  }
  Widen(item(count() - 1)->text());
  setUpdatesEnabled(true);
  // Selecting the last row also scrolls it into view.
  if (SelectLast) setCurrentRow(count() - 1);
}

// --- TDxMemo

TDxMemo::TDxMemo(QWidget *parent) : QPlainTextEdit(parent) {}

void TDxMemo::PutString(const char *text) {
  if (text) PutString(std::string(text));
}

void TDxMemo::PutString(const std::string &text) {
  // The memo ignores the caret, and the core's debug text goes to the debug output.
  DebugOut(DxPutToDocument(*document(), nullptr, Core, DxOutputChars(text.data(), text.size())));
}

int TDxMemo::printf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  const std::string s = DxFormat(format, args);
  va_end(args);
  PutString(s);
  return static_cast<int>(s.size());
}

// --- TDxRichEdit

TDxRichEdit::TDxRichEdit(QWidget *parent) : QTextEdit(parent) {
  setAcceptRichText(false);
}

void TDxRichEdit::PutString(const char *text) {
  if (text) PutString(std::string(text));
}

void TDxRichEdit::PutString(const std::string &text) {
  DebugOut(DxPutToDocument(*document(), nullptr, Core, DxOutputChars(text.data(), text.size())));
}

int TDxRichEdit::printf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  const std::string s = DxFormat(format, args);
  va_end(args);
  PutString(s);
  return static_cast<int>(s.size());
}

// --- TDxSynEdit

TDxSynEdit::TDxSynEdit(QWidget *parent) : QPlainTextEdit(parent) {}

void TDxSynEdit::PutString(const char *text) {
  if (text) PutString(std::string(text));
}

void TDxSynEdit::PutString(const std::string &text) {
  QTextCursor caret;
  DxPutToDocument(*document(), &caret, Core, DxOutputChars(text.data(), text.size()));
  // The caret is applied after the edit block is closed, at the core's column on the last line.
  setTextCursor(caret);
}

int TDxSynEdit::printf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  const std::string s = DxFormat(format, args);
  va_end(args);
  PutString(s);
  return static_cast<int>(s.size());
}

void TDxSynEdit::ClearAll() {
  clear();
  // The core is reset too, or the next write would continue at the old column.
  Core.Reset();
}
