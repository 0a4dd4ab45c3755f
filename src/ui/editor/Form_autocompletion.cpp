/*
 * Provides the shared completion popup: a frameless tool-tip window around a list, which owns the
 * DxCompletionClient that answers its requests. SendRequest shows a waiting status line, Proposals
 * refills the list and selects its first row, and Unavailable shows another status line.
 * HasProposals gates selection and CompletionWord, so a status line is never inserted;
 * WaitingForAnswer picks which status text changeEvent retranslates. Navigation goes through
 * Select, which clamps rows, and paging divides the viewport height by the fixed row height. The
 * width starts from a sample text, grows to the widest proposal and is reset when the popup is
 * placed again.
 */
#include "editor/Form_autocompletion.h"

#include "controls/App_gui_util.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Every row has the same height, so that paging counts rows by pixels.
class TFixedHeightDelegate : public QStyledItemDelegate {
public:
  // The height is fixed when the delegate is built; sizeHint keeps the style's width.
  TFixedHeightDelegate(int height, QObject *parent) : QStyledItemDelegate(parent), Height(height) {}
  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(Height);
    return size;
  }

private:
  int Height;
};

QFont ListFont() {
  QFont font(QStringLiteral("Courier New"));
  // The generic monospace family is the fallback when the named font is not installed.
  if (!FontInstalled(font.family())) font = QFont(QStringLiteral("monospace"));
  font.setStyleHint(QFont::TypeWriter);
  font.setPointSize(8);
  return font;
}

QRect WorkArea(const QPoint &caret) {
  const QList<QScreen *> screens = QGuiApplication::screens();
  if (screens.size() > 1) {
    for (QScreen *screen : screens) {
      const QRect g = screen->geometry();
      if (caret.x() >= g.left() && caret.x() <= g.right()) return screen->availableGeometry();
    }
  }
  QScreen *primary = QGuiApplication::primaryScreen();
  return primary ? primary->availableGeometry() : QRect();
}

} // namespace

TFormAutocompletion::TFormAutocompletion(DxCompletionServerCommand command, std::shared_ptr<DxClock> clock,
                                         QWidget *parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus) {
  setObjectName(QStringLiteral("FormAutocompletion"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  QFont formFont(QStringLiteral("Tahoma"));
  formFont.setPointSize(8);
  setFont(formFont);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(BorderWidth, BorderWidth, BorderWidth, BorderWidth);
  ListBoxCompletions = new QListWidget(this);
  ListBoxCompletions->setObjectName(QStringLiteral("ListBoxCompletions"));
  ListBoxCompletions->setFrameShape(QFrame::NoFrame);
  ListBoxCompletions->setFont(ListFont());
  // A fixed 14 pixels cut the descenders ("g", "q") of a font taller than that.
  RowPixels = std::max(ItemHeight, ListBoxCompletions->fontMetrics().height() + 2);
  ListBoxCompletions->setItemDelegate(new TFixedHeightDelegate(RowPixels, ListBoxCompletions));
  ListBoxCompletions->setUniformItemSizes(true);
  // Without focus the list never takes keys from the editor; selection changes only through the
  // Select calls.
  ListBoxCompletions->setFocusPolicy(Qt::NoFocus);
  ListBoxCompletions->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QPalette pal = ListBoxCompletions->palette();
  pal.setColor(QPalette::Base, QColor(252, 250, 239));
  // The popup never becomes the active window; its selection keeps the active colours.
  for (const auto role : {QPalette::Highlight, QPalette::HighlightedText})
    pal.setColor(QPalette::Inactive, role, pal.color(QPalette::Active, role));
  ListBoxCompletions->setPalette(pal);
  ListBoxCompletions->installEventFilter(this);
  layout->addWidget(ListBoxCompletions);
  connect(ListBoxCompletions, &QListWidget::itemDoubleClicked, this, [this] {
    // Asking is set only by the editor overload of SendRequest. CompletionWord is empty while a
    // status line shows.
    if (Asking && !CompletionWord().isEmpty()) Asking->InsertCompletion();
  });

  CompletionClient = new DxCompletionClient(std::move(command), std::move(clock), this);
  connect(CompletionClient, &DxCompletionClient::Proposals, this, &TFormAutocompletion::OnProposals);
  connect(CompletionClient, &DxCompletionClient::Unavailable, this,
          [this] { ShowStatus(tr("Code completion is unavailable")); });

  // The list shows exactly VisibleItems rows, the same count PageItems falls back to before
  // layout.
  ListBoxCompletions->setFixedHeight(VisibleItems * RowPixels);
  ResetWidth();
#if !defined(__SANITIZE_THREAD__)
  CompletionClient->Start();
#else
  // Qt starts children with vfork semantics: the child runs in this process's memory until it
  // execs, which ThreadSanitizer cannot follow. Its builds start the server at the first request
  // only, so that windows which never complete never fork.
#endif
}

TFormAutocompletion::~TFormAutocompletion() {
  // The client is a child object and is destroyed after this destructor; its own Stop then finds
  // no process and returns.
  CompletionClient->Stop();
}

void TFormAutocompletion::SendRequest(const std::string &source, int line, int column,
                                      const std::string &path) {
  // ShowStatus clears WaitingForAnswer, so the flag is set after it.
  ShowStatus(tr("Please wait ..."));
  WaitingForAnswer = true;
  // When the request fails, Unavailable is emitted within this call and its status line replaces
  // the waiting one, clearing WaitingForAnswer again.
  CompletionClient->Request(source, line, column, path);
}

void TFormAutocompletion::PlacePopup(const QRect &caretLine) {
  ResetWidth();
  const QPoint caret = caretLine.topLeft();
  const QSize size = this->size();
  QPoint at(caret.x(), caret.y() + caretLine.height() + 2);
  const QRect area = WorkArea(caret);
  if (area.isValid()) {
    // Same rule as the editor's placement: below the caret line with a 2-pixel gap, moved left or
    // above when it would leave the work area.
    if (at.x() + size.width() > area.right() + 1) at.setX(caret.x() - size.width());
    if (at.y() + size.height() > area.bottom() + 1) at.setY(caret.y() - 2 - size.height());
  }
  move(at);
}

void TFormAutocompletion::ShowWaiting() {
  ShowStatus(tr("Please wait ..."));
  WaitingForAnswer = true;
}

void TFormAutocompletion::HidePopup() {
  Clear();
  hide();
}

void TFormAutocompletion::SendRequest(TFrameEditPy &editor, const QString &textToCaret, int line, int column,
                                      const QString &fileName) {
  Asking = &editor;
  SendRequest(textToCaret.toUtf8().toStdString(), line, column, fileName.toUtf8().toStdString());
}

void TFormAutocompletion::Navigate(int key) {
  switch (key) {
  case Qt::Key_Up:
    SelectPrevious();
    break;
  case Qt::Key_Down:
    SelectNext();
    break;
  case Qt::Key_PageUp:
    PageUp();
    break;
  case Qt::Key_PageDown:
    PageDown();
    break;
  case Qt::Key_Home:
    SelectFirst();
    break;
  case Qt::Key_End:
    SelectLast();
    break;
  default:
    break;
  }
}

void TFormAutocompletion::Clear() {
  WaitingForAnswer = false;
  HasProposals = false;
  ListBoxCompletions->clear();
}

void TFormAutocompletion::ResetWidth() {
  // The list starts 32 pixels wider than the sample text's advance; adjustSize fits the window
  // around the new width.
  const int width = ListBoxCompletions->fontMetrics().horizontalAdvance(QLatin1String(SampleText)) + 32;
  ListBoxCompletions->setFixedWidth(width);
  adjustSize();
}

void TFormAutocompletion::GrowTo(int listWidth) {
  // GrowTo only widens; ResetWidth is the only way back to the start width.
  if (ListBoxCompletions->width() >= listWidth) return;
  ListBoxCompletions->setFixedWidth(listWidth);
  adjustSize();
}

void TFormAutocompletion::ShowStatus(const QString &text) {
  WaitingForAnswer = false;
  HasProposals = false;
  ListBoxCompletions->clear();
  ListBoxCompletions->addItem(text);
  // No current row and no selection, so CompletionWord returns empty while the status shows.
  ListBoxCompletions->setCurrentRow(-1);
  ListBoxCompletions->clearSelection();
}

void TFormAutocompletion::OnProposals(const QStringList &items) {
  WaitingForAnswer = false;
  ListBoxCompletions->clear();
  ListBoxCompletions->addItems(items);
  // An empty answer leaves an empty list with nothing selectable.
  HasProposals = !items.isEmpty();
  if (HasProposals) Select(0);
  int widest = 0;
  const QFontMetrics metrics = ListBoxCompletions->fontMetrics();
  for (const QString &item : items)
    widest = std::max(widest, metrics.horizontalAdvance(item));
  // A widest proposal of 200 pixels makes the list at least 232 wide.
  GrowTo(widest + 32);
}

void TFormAutocompletion::Select(int row) {
  if (!HasProposals) return;
  // HasProposals guarantees at least one row, so the clamp range is valid. With 5 rows, 7 becomes
  // 4 and -3 becomes 0.
  row = std::clamp(row, 0, ListBoxCompletions->count() - 1);
  ListBoxCompletions->setCurrentRow(row);
}

int TFormAutocompletion::RowHeight() const {
  return RowPixels;
}

int TFormAutocompletion::PageItems() const {
  // Before the list was first laid out its viewport has no height yet.
  const int height = isVisible() ? ListBoxCompletions->viewport()->height() : VisibleItems * RowPixels;
  // For example, a viewport 170 pixels high with 17-pixel rows pages by 10; the minimum of 1 keeps
  // paging moving when the viewport is shorter than a row.
  return std::max(1, height / RowPixels);
}

void TFormAutocompletion::SelectPrevious() {
  // With no current row (-1), both SelectPrevious and SelectNext land on row 0.
  Select(std::max(0, ListBoxCompletions->currentRow() - 1));
}

void TFormAutocompletion::SelectNext() {
  Select(ListBoxCompletions->currentRow() + 1);
}

void TFormAutocompletion::PageUp() {
  Select(ListBoxCompletions->currentRow() - PageItems());
}

void TFormAutocompletion::PageDown() {
  Select(ListBoxCompletions->currentRow() + PageItems());
}

void TFormAutocompletion::SelectFirst() {
  Select(0);
}

void TFormAutocompletion::SelectLast() {
  Select(ListBoxCompletions->count() - 1);
}

QString TFormAutocompletion::CompletionWord() const {
  if (!HasProposals) return {};
  const QListWidgetItem *item = ListBoxCompletions->currentItem();
  if (item == nullptr || !item->isSelected()) return {};
  const QString text = item->text();
  const qsizetype blank = text.indexOf(QLatin1Char(' '));
  // The word ends at the first blank, so "foo (x)" gives "foo"; with no blank or a leading blank
  // the whole text is returned.
  return blank <= 0 ? text : text.left(blank);
}

bool TFormAutocompletion::eventFilter(QObject *watched, QEvent *event) {
  if (watched == ListBoxCompletions && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
    // Escape hides the popup but leaves its content and ownership as they are.
    hide();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TFormAutocompletion::changeEvent(QEvent *event) {
  // The status line follows the language; proposals are the server's words.
  if (event->type() == QEvent::LanguageChange && !HasProposals && ListBoxCompletions->count() == 1)
    ListBoxCompletions->item(0)->setText(WaitingForAnswer ? tr("Please wait ...")
                                                          : tr("Code completion is unavailable"));
  QWidget::changeEvent(event);
}
