#include "terminal/Frame_syn_edit.h"

#include "controls/App_gui_util.h"
#include "controls/Dx_output_views.h"

#include <QKeyEvent>
#include <QTextBlock>
#include <QVBoxLayout>

#include <cstring>

// --- TDxPythonHighlighter

namespace {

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
  static const QTextCharFormat names = Colour(Qt::darkCyan), keywords = Colour(QColor(192, 80, 0)),
                               symbols = Colour(Qt::gray), strings = Colour(QColor(128, 0, 128)),
                               docs = Colour(QColor(128, 0, 0)), comments = Colour(QColor(0, 128, 0));
  static const QString Symbols = QStringLiteral("-+*/%=<>!&|^~:;,.()[]{}@");
  const int n = static_cast<int>(text.size());
  int pos = 0;
  int state = previousBlockState() > 0 ? previousBlockState() : Plain;
  setCurrentBlockState(Plain);
  while (pos < n) {
    if (state != Plain) {
      const QString close = state == InDocDouble ? QStringLiteral("\"\"\"") : QStringLiteral("'''");
      const int end = static_cast<int>(text.indexOf(close, pos));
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
    if (c.isDigit()) { // a number, 0x2001 included, keeps the plain colour
      while (pos < n && IsNameChar(text[pos]))
        ++pos;
      continue;
    }
    if (Symbols.contains(c)) setFormat(pos, 1, symbols);
    ++pos;
  }
}

// --- TDxTermEdit

TDxTermEdit::TDxTermEdit(QWidget *parent) : QPlainTextEdit(parent) {}

void TDxTermEdit::keyPressEvent(QKeyEvent *event) {
  const QString text = event->text();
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
  markLine();

  FlushTimer.setSingleShot(true);
  FlushTimer.setInterval(0);
  connect(&FlushTimer, &QTimer::timeout, this, [this] { Flush(); });
}

void TFrameSynEdit::AppendText(const char *text, size_t length) {
  if (!text) return;
  const size_t n = strnlen(text, length); // a NUL ends the chunk
  Pending.reserve(Pending.size() + n);
  for (size_t i = 0; i < n; ++i)
    Pending.push_back(static_cast<unsigned char>(text[i]));
  if (!FlushTimer.isActive()) FlushTimer.start();
}

void TFrameSynEdit::Flush() {
  FlushTimer.stop();
  if (Pending.empty()) return;
  std::u32string text;
  text.swap(Pending);
  QTextCursor caret;
  DxPutToDocument(*Edit->document(), &caret, Core, text, MaxLines);
  Edit->setTextCursor(caret);
  Edit->ensureCursorVisible();
}

void TFrameSynEdit::Clear() {
  FlushTimer.stop();
  Pending.clear();
  Edit->clear();
  Edit->document()->setModified(false);
  Core.Reset();
}
