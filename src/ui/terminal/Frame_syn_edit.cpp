#include "terminal/Frame_syn_edit.h"

#include "controls/Dx_output_views.h"
#include "shell/App_gui_util.h"

#include <QKeyEvent>
#include <QRegularExpression>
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

void TDxPythonHighlighter::highlightBlock(const QString &text) {
  static const QRegularExpression Keyword(QStringLiteral(
      "\\b(and|as|assert|async|await|break|class|continue|def|del|elif|else|except|finally|for|"
      "from|global|if|import|in|is|lambda|nonlocal|not|or|pass|raise|return|try|while|with|"
      "yield|None|True|False)\\b"));
  static const QRegularExpression Name(QStringLiteral("\\b[A-Za-z_][A-Za-z0-9_]*"));
  static const QRegularExpression Symbol(QStringLiteral("[-+*/%=<>!&|^~:;,.()\\[\\]{}@]"));
  static const QRegularExpression String(
      QStringLiteral("'[^'\\\\]*(\\\\.[^'\\\\]*)*'?|\"[^\"\\\\]*(\\\\.[^\"\\\\]*)*\"?"));
  const QTextCharFormat names = Colour(Qt::darkCyan), keywords = Colour(QColor(192, 80, 0)),
                        symbols = Colour(Qt::gray), strings = Colour(QColor(128, 0, 128)),
                        docs = Colour(QColor(128, 0, 0)), comments = Colour(QColor(0, 128, 0));

  for (auto it = Name.globalMatch(text); it.hasNext();) {
    const auto m = it.next();
    setFormat(m.capturedStart(), m.capturedLength(), names);
  }
  for (auto it = Keyword.globalMatch(text); it.hasNext();) {
    const auto m = it.next();
    setFormat(m.capturedStart(), m.capturedLength(), keywords);
  }
  for (auto it = Symbol.globalMatch(text); it.hasNext();) {
    const auto m = it.next();
    setFormat(m.capturedStart(), m.capturedLength(), symbols);
  }

  // Strings, doc strings and comments, left to right, so a "#" inside a string is no comment.
  int pos = 0;
  int state = previousBlockState() > 0 ? previousBlockState() : Plain;
  setCurrentBlockState(Plain);
  while (pos < text.size()) {
    if (state != Plain) {
      const QString close = state == InDocDouble ? QStringLiteral("\"\"\"") : QStringLiteral("'''");
      const int end = text.indexOf(close, pos);
      const int stop = end < 0 ? static_cast<int>(text.size()) : end + 3;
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
      setFormat(pos, static_cast<int>(text.size()) - pos, comments);
      return;
    }
    if (text.mid(pos, 3) == QStringLiteral("\"\"\"") || text.mid(pos, 3) == QStringLiteral("'''")) {
      state = c == QLatin1Char('"') ? InDocDouble : InDocSingle;
      setFormat(pos, 3, docs);
      pos += 3;
      continue;
    }
    if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
      const auto m = String.match(text, pos, QRegularExpression::NormalMatch,
                                  QRegularExpression::AnchorAtOffsetMatchOption);
      const int len = m.hasMatch() ? static_cast<int>(m.capturedLength()) : 1;
      setFormat(pos, len, strings);
      pos += std::max(len, 1);
      continue;
    }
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
  DxPutToDocument(*Edit->document(), &caret, Core, text);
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
