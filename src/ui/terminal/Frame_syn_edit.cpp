/*
 * Implements the terminal's view. A read-only plain-text edit passes key presses to a callback,
 * and a one-pass Python highlighter colours each line. The frame batches received text in Pending
 * and writes it into the document through DxPutToDocument, under Core's terminal rules, on a
 * zero-interval single-shot timer. Echoed text first flushes Pending, so the order of received and
 * sent text is kept. TDxEchoMarks on each line record which columns were echoed, and the
 * highlighter paints those columns in the echo colour over the Python colours.
 */
#include "terminal/Frame_syn_edit.h"

#include "controls/App_gui_util.h"
#include "controls/Dx_output_views.h"

#include <QKeyEvent>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

// --- TDxPythonHighlighter

namespace {

// Stored as the block state, so a doc string opened on one line continues on the next; Plain is 0.
enum BlockState { Plain = 0, InDocDouble = 1, InDocSingle = 2 };

QTextCharFormat Colour(const QColor &c) {
  QTextCharFormat f;
  f.setForeground(c);
  return f;
}

} // namespace

TDxPythonHighlighter::TDxPythonHighlighter(QTextDocument *document) : QSyntaxHighlighter(document) {}

namespace {

bool IsKeyword(QStringView word) {
  static const QStringView Keywords[] = {
      u"False", u"None",     u"True",  u"and",    u"as",   u"assert", u"async",  u"await",    u"break",
      u"class", u"continue", u"def",   u"del",    u"elif", u"else",   u"except", u"finally",  u"for",
      u"from",  u"global",   u"if",    u"import", u"in",   u"is",     u"lambda", u"nonlocal", u"not",
      u"or",    u"pass",     u"raise", u"return", u"try",  u"while",  u"with",   u"yield"};
  for (const QStringView k : Keywords)
    if (k == word) return true;
  return false;
}

bool IsNameStart(QChar c) {
  return c.isLetter() || c == QLatin1Char('_');
}

bool IsNameChar(QChar c) {
  return c.isLetterOrNumber() || c == QLatin1Char('_');
}

} // namespace

// One pass over the line (the terminal may draw thousands of lines at once): names, keywords,
// symbols, strings, doc strings (which may span lines) and comments.
void TDxPythonHighlighter::highlightBlock(const QString &text) {
  HighlightPython(text);
  // What the user sent keeps its own colour whatever it looks like as Python.
  const auto *marks = static_cast<const TDxEchoMarks *>(currentBlockUserData());
  if (!marks) return;
  // Built once on first use; the echo colour is a constant.
  static const QTextCharFormat echo = Colour(TFrameSynEdit::EchoColour());
  // The marks may be longer or shorter than the text; only columns present in both are painted.
  const int n = std::min(static_cast<int>(text.size()), static_cast<int>(marks->Columns.size()));
  // Paints each run of marked columns with one setFormat; for example, marks 0,1,1,1,0 give
  // setFormat(1, 3, echo).
  for (int c = 0; c < n;) {
    if (!marks->Columns[size_t(c)]) {
      ++c;
      continue;
    }
    int end = c;
    while (end < n && marks->Columns[size_t(end)])
      ++end;
    setFormat(c, end - c, echo);
    c = end;
  }
}

void TDxPythonHighlighter::HighlightPython(const QString &text) {
  static const QTextCharFormat names = Colour(Qt::darkCyan), keywords = Colour(QColor(192, 80, 0)),
                               symbols = Colour(Qt::gray), strings = Colour(QColor(128, 0, 128)),
                               docs = Colour(QColor(128, 0, 0)), comments = Colour(QColor(0, 128, 0));
  static const QString Symbols = QStringLiteral("-+*/%=<>!&|^~:;,.()[]{}@");
  const int n = static_cast<int>(text.size());
  int pos = 0;
  // previousBlockState is -1 for the first line or an unset state, so only a positive value
  // resumes a doc string.
  int state = previousBlockState() > 0 ? previousBlockState() : Plain;
  // Assume the line ends outside a doc string; an unclosed one sets its state again before
  // returning.
  setCurrentBlockState(Plain);
  while (pos < n) {
    if (state != Plain) {
      const QString close = state == InDocDouble ? QStringLiteral("\"\"\"") : QStringLiteral("'''");
      const int end = static_cast<int>(text.indexOf(close, pos));
      // Example: in state InDocDouble, the line abc""" x gives end 3 and stop 6, so six characters
      // take the doc colour and scanning resumes after the quotes.
      const int stop = end < 0 ? n : end + 3;
      setFormat(pos, stop - pos, docs);
      if (end < 0) {
        setCurrentBlockState(state);
        return;
      }
      pos = stop;
      state = Plain;
      continue;
    }
    const QChar c = text[pos];
    if (c == QLatin1Char('#')) {
      setFormat(pos, n - pos, comments);
      return;
    }
    if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
      // Three equal quotes open a doc string; the quotes are coloured, and the loop goes on in doc
      // state on the same line.
      if (pos + 2 < n && text[pos + 1] == c && text[pos + 2] == c) {
        state = c == QLatin1Char('"') ? InDocDouble : InDocSingle;
        setFormat(pos, 3, docs);
        pos += 3;
        continue;
      }
      int end = pos + 1;
      while (end < n && text[end] != c)
        end += text[end] == QLatin1Char('\\') ? 2 : 1;
      end = std::min(end + 1, n);
      setFormat(pos, end - pos, strings);
      pos = end;
      continue;
    }
    if (IsNameStart(c)) {
      int end = pos + 1;
      while (end < n && IsNameChar(text[end]))
        ++end;
      setFormat(pos, end - pos, IsKeyword(QStringView(text).mid(pos, end - pos)) ? keywords : names);
      pos = end;
      continue;
    }
    // Letters and digits after the first digit are consumed too, so no part of a number is
    // coloured as a name.
    if (c.isDigit()) { // a number, 0x2001 included, keeps the plain colour
      while (pos < n && IsNameChar(text[pos]))
        ++pos;
      continue;
    }
    // Characters that are neither symbols nor handled above, such as spaces, keep the plain
    // colour.
    if (Symbols.contains(c)) setFormat(pos, 1, symbols);
    ++pos;
  }
}

// --- TDxTermEdit

TDxTermEdit::TDxTermEdit(QWidget *parent) : QPlainTextEdit(parent) {}

void TDxTermEdit::keyPressEvent(QKeyEvent *event) {
  const QString text = event->text();
  // Keys with no text, such as the arrow and page keys, keep their scrolling and selection
  // behaviour.
  if (text.isEmpty()) { // navigation and the like act on the view
    QPlainTextEdit::keyPressEvent(event);
    return;
  }
  if (OnKey)
    for (const QChar c : text)
      if (c.unicode() < 256) OnKey(static_cast<char>(c.unicode()));
  event->accept();
}

// --- TFrameSynEdit

TFrameSynEdit::TFrameSynEdit(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SeTerm"));
  Edit = new TDxTermEdit(this);
  Edit->setObjectName(QStringLiteral("Edit"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Edit);
  SynPythonSyn1 = new TDxPythonHighlighter(Edit->document());

  QFont font(QStringLiteral("Courier New"));
  // Falls back to the generic monospace family when Courier New is not installed.
  if (!FontInstalled(font.family())) font = QFont(QStringLiteral("monospace"));
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  Edit->setFont(font);
  QPalette pal = Edit->palette();
  pal.setColor(QPalette::Base, Qt::black);
  pal.setColor(QPalette::Text, Qt::white);
  Edit->setPalette(pal);
  Edit->setReadOnly(true);
  Edit->setOverwriteMode(true);
  // Undo is off, so a long-running terminal does not keep a history of its edits.
  Edit->setUndoRedoEnabled(false);
  Edit->setLineWrapMode(QPlainTextEdit::NoWrap);
  Edit->setMaximumBlockCount(MaxLines);
  Edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  Edit->setFocusPolicy(Qt::StrongFocus);

  // The active line: RGB(48,48,48) behind the caret's line.
  auto markLine = [this] {
    QTextEdit::ExtraSelection line;
    line.format.setBackground(QColor(48, 48, 48));
    line.format.setProperty(QTextFormat::FullWidthSelection, true);
    line.cursor = Edit->textCursor();
    line.cursor.clearSelection();
    Edit->setExtraSelections({line});
  };
  connect(Edit, &QPlainTextEdit::cursorPositionChanged, this, markLine);
  // Run once so the first line is marked before the caret first moves.
  markLine();

  FlushTimer.setSingleShot(true);
  // A zero interval fires on the next turn of the event loop; single-shot, so one flush takes all
  // chunks queued in the meantime.
  FlushTimer.setInterval(0);
  connect(&FlushTimer, &QTimer::timeout, this, [this] { Flush(); });
}

void TFrameSynEdit::AppendText(const char *text, size_t length) {
  if (!text) return;
  // Example: the 5-byte chunk "ab\0cd" queues only a and b.
  const size_t n = strnlen(text, length); // a NUL ends the chunk
  Pending.reserve(Pending.size() + n);
  for (size_t i = 0; i < n; ++i)
    Pending.push_back(static_cast<unsigned char>(text[i]));
  // Starting only when idle keeps one pending flush, however many chunks arrive.
  if (!FlushTimer.isActive()) FlushTimer.start();
}

void TFrameSynEdit::Flush() {
  FlushTimer.stop();
  if (Pending.empty()) return;
  std::u32string text;
  // Swapping leaves Pending empty before Put runs.
  text.swap(Pending);
  Put(text, false);
}

void TFrameSynEdit::AppendEcho(const char *text, size_t length) {
  if (!text) return;
  // Received text queued before the echo is written first, so the view keeps the order of events.
  Flush();
  const size_t n = strnlen(text, length);
  std::u32string echo;
  for (size_t i = 0; i < n; ++i)
    echo.push_back(static_cast<unsigned char>(text[i]));
  if (!echo.empty()) Put(echo, true);
}

void TFrameSynEdit::Put(const std::u32string &text, bool echo) {
  QTextDocument &doc = *Edit->document();
  // The put replaces the last line and appends after it: what it added to the last line and every
  // line after it is new. Lines the limit dropped leave the count of lines the same or smaller.
  const int linesBefore = doc.blockCount();
  // The last line's length without its block separator: the column where text appended to that
  // line begins.
  const int lastLength = doc.lastBlock().length() - 1;
  QTextCursor caret;
  DxPutToDocument(doc, &caret, Core, text, MaxLines);
  if (!echo) {
    // Received text that took back characters (backspaces) and wrote new ones is not the user's.
    const auto back = static_cast<int>(std::count(text.begin(), text.end(), U'\b'));
    // Example: the last line held 10 characters with echo marks on columns 6 to 9; a received
    // "\b\bxy" has back 2, so the marks are cut to 8 columns and the x and y written over columns
    // 8 and 9 are unmarked.
    if (back > 0) {
      QTextBlock former = doc.findBlockByNumber(std::max(0, linesBefore - 1));
      if (former.isValid())
        if (auto *marks = static_cast<TDxEchoMarks *>(former.userData()))
          marks->Columns.resize(std::min(marks->Columns.size(), size_t(std::max(0, lastLength - back))));
    }
  }
  if (echo) {
    // The number of lines the put added; it can be too small, or negative, when the limit dropped
    // lines from the top.
    const int added = doc.blockCount() - linesBefore;
    QTextBlock b = doc.lastBlock();
    // Walks back from the last line over the added lines to the first line the echo may have
    // touched.
    for (int k = 0; k < added && b.previous().isValid(); ++k)
      b = b.previous();
    // b: the former last line when it is still there, else the first line.
    const bool formerKept = added >= 0 && text.size() < size_t(MaxLines);
    for (bool first = true; b.isValid(); b = b.next(), first = false) {
      auto *marks = static_cast<TDxEchoMarks *>(b.userData());
      if (!marks) {
        marks = new TDxEchoMarks;
        b.setUserData(marks);
      }
      const int from = first && formerKept ? lastLength : 0;
      const int length = b.length() - 1;
      // Grows the marks to the line's length, filling with false; they are never shrunk here.
      if (int(marks->Columns.size()) < length) marks->Columns.resize(size_t(length), false);
      for (int c = std::min(from, length); c < length; ++c)
        marks->Columns[size_t(c)] = true;
      // Rehighlights the line now, so the highlighter paints the new marks.
      SynPythonSyn1->rehighlightBlock(b);
    }
  }
  // Puts the caret where the terminal rules left it and scrolls it into view.
  Edit->setTextCursor(caret);
  Edit->ensureCursorVisible();
}

bool TFrameSynEdit::IsEcho(int line, int column) const {
  const QTextBlock b = Edit->document()->findBlockByNumber(line);
  const auto *marks = b.isValid() ? static_cast<const TDxEchoMarks *>(b.userData()) : nullptr;
  // Also false beyond the line's current text, because the marks can be longer than the line.
  return marks && column >= 0 && size_t(column) < marks->Columns.size() && marks->Columns[size_t(column)] &&
         column < b.length() - 1;
}

void TFrameSynEdit::Clear() {
  FlushTimer.stop();
  Pending.clear();
  Edit->clear();
  Edit->document()->setModified(false);
  // Core is reset together with the document, so its state starts from an empty view.
  Core.Reset();
}
