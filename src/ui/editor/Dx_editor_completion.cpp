/*
 * Connects one QsciScintilla to the shared completion popup. Editor and viewport events are
 * filtered: keys go to KeyDown when WatchKeys is set, and focus loss or a click hides the popup.
 * ShowCompletions calls RequestCompletions, which records the caret position and line text, claims
 * the popup with SetOwner, places it and sends the text up to the caret. UpdateUI compares the
 * caret with that record after each display update. IsShown requires ownership, so among editors
 * sharing the popup only the last one to ask acts on it.
 */
#include "editor/Dx_editor_completion.h"

#include "editor/Form_autocompletion.h"

#include <Qsci/qsciscintilla.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

namespace {

using Sci = QsciScintillaBase;

bool IsPageKey(int key) {
  return key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_End || key == Qt::Key_Home;
}

// The work area the popup must stay in: with several monitors, the one whose horizontal span holds
// the caret point.
QRect WorkArea(const QPoint &caret) {
  const QList<QScreen *> screens = QGuiApplication::screens();
  // With one screen, with the caret outside every screen's span or with no screen at all, the
  // primary screen is used. An invalid rectangle makes PlacePopup skip the limits.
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

DxEditorCompletion::DxEditorCompletion(QsciScintilla *edit, TFormAutocompletion *popup,
                                       std::function<QString()> fileName, bool watchKeys)
    : QObject(edit), Edit(edit), Popup(popup), FileName(std::move(fileName)), WatchKeys(watchKeys) {
  Edit->installEventFilter(this);
  // Mouse clicks arrive at the viewport, not at the editor widget.
  Edit->viewport()->installEventFilter(this);
  connect(Edit, &QsciScintillaBase::SCN_UPDATEUI, this, [this](int) { UpdateUI(); });
  connect(Popup, &TFormAutocompletion::ProposalChosen, this, [this] {
    // The choice is inserted only by the editor that owns the visible popup.
    if (IsShown()) InsertCompletion();
  });
}

DxEditorCompletion::~DxEditorCompletion() {
  // The popup is released only when this editor holds it; QPointer is null when the popup has
  // already been deleted.
  if (Popup && Popup->OwnedBy(this)) {
    Popup->hide();
    Popup->SetOwner(nullptr);
  }
}

bool DxEditorCompletion::IsShown() const {
  return Popup && Popup->isVisible() && Popup->OwnedBy(this);
}

bool DxEditorCompletion::KeyDown(const QKeyEvent *event) {
  // Masking drops Meta and Keypad, so keypad Enter counts as Enter with no modifier.
  const Qt::KeyboardModifiers mods =
      event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
  const bool ctrl = mods & Qt::ControlModifier;
  const bool shift = mods & Qt::ShiftModifier;
  const bool alt = mods & Qt::AltModifier;
  const int key = event->key();
  const bool shown = IsShown();
  // Every group with Shift or Alt (Ctrl+Shift, Shift+Alt, Ctrl+Alt, Shift, Alt) only hides on the
  // page keys; Ctrl alone and no modifier act on the popup.
  if (shift || alt) {
    if (shown && IsPageKey(key)) HideCompletions();
    // Returning false lets the editor still act, for example Shift+End extending the selection.
    return false;
  }
  if (ctrl) {
    switch (key) {
    case Qt::Key_Space:
      ShowCompletions();
      return true;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      if (shown) HideCompletions();
      return false;
    case Qt::Key_Home:
    case Qt::Key_End:
      // When hidden, Ctrl+Home and Ctrl+End go to the editor's own document moves.
      if (!shown) return false;
      if (key == Qt::Key_Home)
        Popup->SelectFirst();
      else
        Popup->SelectLast();
      return true;
    default:
      return false;
    }
  }
  if (!shown) return false;
  switch (key) {
  case Qt::Key_Return:
  case Qt::Key_Enter:
    InsertCompletion();
    return true;
  case Qt::Key_Escape:
  case Qt::Key_Left:
  case Qt::Key_Right:
    HideCompletions();
    // These hide the popup, but the editor still gets the key, so Left and Right move the caret.
    return false;
  case Qt::Key_PageUp:
    Popup->PageUp();
    return true;
  case Qt::Key_PageDown:
    Popup->PageDown();
    return true;
  case Qt::Key_Home:
    Popup->SelectFirst();
    return true;
  case Qt::Key_End:
    Popup->SelectLast();
    return true;
  case Qt::Key_Up:
    Popup->SelectPrevious();
    return true;
  case Qt::Key_Down:
    Popup->SelectNext();
    return true;
  default:
    return false;
  }
}

void DxEditorCompletion::UpdateUI() {
  if (!IsShown()) return;
  const long pos = Edit->SendScintilla(Sci::SCI_GETCURRENTPOS);
  const long line = Edit->SendScintilla(Sci::SCI_LINEFROMPOSITION, pos);
  if (line != Edit->SendScintilla(Sci::SCI_LINEFROMPOSITION, CompletionPos))
    HideCompletions();
  else if (Edit->text(static_cast<int>(line)) != CompletionLine)
    RequestCompletions(false);
}

void DxEditorCompletion::ShowCompletions() {
  if (IsShown()) return;
  // The request comes before show, so the popup appears already sized, placed and showing its
  // waiting status.
  RequestCompletions(true);
  Popup->show();
  Edit->setFocus();
}

void DxEditorCompletion::RequestCompletions(bool reposition) {
  const long pos = Edit->SendScintilla(Sci::SCI_GETCURRENTPOS);
  const long line = Edit->SendScintilla(Sci::SCI_LINEFROMPOSITION, pos);
  const long column = Edit->SendScintilla(Sci::SCI_GETCOLUMN, pos);
  // Kept for UpdateUI's comparison.
  CompletionPos = pos;
  CompletionLine = Edit->text(static_cast<int>(line));
  Popup->SetOwner(this);
  if (reposition) {
    Popup->ResetWidth();
    PlacePopup();
  }
  // SCI_GETTEXTRANGE writes a terminating NUL after the range, hence one extra byte that truncate
  // drops. With pos 10, 11 bytes are filled and the first 10 are kept.
  QByteArray source(static_cast<qsizetype>(pos) + 1, '\0');
  Edit->SendScintilla(Sci::SCI_GETTEXTRANGE, 0L, pos, source.data());
  source.truncate(static_cast<qsizetype>(pos));
  const QString path = FileName ? FileName() : QString();
  Popup->SendRequest(source.toStdString(), static_cast<int>(line), static_cast<int>(column),
                     path.toUtf8().toStdString());
}

void DxEditorCompletion::PlacePopup() {
  const long pos = Edit->SendScintilla(Sci::SCI_GETCURRENTPOS);
  const long line = Edit->SendScintilla(Sci::SCI_LINEFROMPOSITION, pos);
  // These are viewport coordinates of the top of the caret, mapped to the screen below.
  const int x = static_cast<int>(Edit->SendScintilla(Sci::SCI_POINTXFROMPOSITION, 0UL, pos));
  const int y = static_cast<int>(Edit->SendScintilla(Sci::SCI_POINTYFROMPOSITION, 0UL, pos));
  const int lineHeight = static_cast<int>(Edit->SendScintilla(Sci::SCI_TEXTHEIGHT, line));
  const QPoint caret = Edit->viewport()->mapToGlobal(QPoint(x, y));
  const QSize size = Popup->size();
  QPoint at(caret.x(), caret.y() + lineHeight + 2);
  const QRect area = WorkArea(caret);
  if (area.isValid()) {
    // QRect right and bottom are inclusive, hence the +1. With bottom 1079, caret y 1000, line
    // height 16 and popup height 150, the popup would start at 1018 and end at 1168, so it moves
    // above to 848.
    if (at.x() + size.width() > area.right() + 1) at.setX(caret.x() - size.width());
    if (at.y() + size.height() > area.bottom() + 1) at.setY(caret.y() - 2 - size.height());
  }
  Popup->move(at);
}

void DxEditorCompletion::HideCompletions() {
  if (!Popup) return;
  Popup->Clear();
  Popup->hide();
}

void DxEditorCompletion::InsertCompletion() {
  // Without a chosen proposal ("Please wait ...") the word the user typed stays as it is.
  const QByteArray word = Popup->CompletionWord().toUtf8();
  if (!word.isEmpty()) {
    const long pos = Edit->SendScintilla(Sci::SCI_GETCURRENTPOS);
    // With onlyWordCharacters set, the whole word around the caret is replaced, including its part
    // after the caret; "pri|nt" with "print" chosen gives "print|".
    const long start = Edit->SendScintilla(Sci::SCI_WORDSTARTPOSITION, static_cast<unsigned long>(pos), 1L);
    const long end = Edit->SendScintilla(Sci::SCI_WORDENDPOSITION, static_cast<unsigned long>(pos), 1L);
    Edit->SendScintilla(Sci::SCI_SETTARGETSTART, static_cast<unsigned long>(start));
    Edit->SendScintilla(Sci::SCI_SETTARGETEND, static_cast<unsigned long>(end));
    Edit->SendScintilla(Sci::SCI_REPLACETARGET, static_cast<unsigned long>(word.size()), word.constData());
    // Scintilla positions are bytes, so the UTF-8 length moves the caret to the end of the
    // inserted word.
    Edit->SendScintilla(Sci::SCI_GOTOPOS, static_cast<unsigned long>(start + word.size()));
  }
  HideCompletions();
}

bool DxEditorCompletion::eventFilter(QObject *watched, QEvent *event) {
  if (watched == Edit) {
    // Returning true keeps a consumed key from reaching the editor.
    if (WatchKeys && event->type() == QEvent::KeyPress && KeyDown(static_cast<QKeyEvent *>(event)))
      return true;
    // The popup never takes the focus, so losing the focus means the user left the editor.
    if (event->type() == QEvent::FocusOut && IsShown()) HideCompletions();
  } else if (watched == Edit->viewport() &&
             (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
    if (IsShown()) HideCompletions();
  }
  return QObject::eventFilter(watched, event);
}
