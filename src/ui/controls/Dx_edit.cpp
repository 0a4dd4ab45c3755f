/*
 * Implements the numeric line edit. The text is run through DxNumCheck after each user edit and
 * after each setter. The first error saves the palette and tooltip, and the return to no error
 * restores them. Two free functions turn an edit's error state into an "Input Error" message box
 * when a dialog is confirmed.
 */
#include "controls/Dx_edit.h"

#include "base/App_tr.h"
#include "controls/App_gui_util.h"

#include <QCoreApplication>

TDxEdit::TDxEdit(QWidget *parent) : QLineEdit(parent) {
  // textEdited covers every change the user makes (keys, paste, cut, undo), but not setText.
  connect(this, &QLineEdit::textEdited, this, [this] { CheckValue(); });
}

void TDxEdit::SetValueType(int code) {
  Check.SetValueType(code);
  CheckValue();
}

void TDxEdit::SetValueRange(double minimum, double maximum) {
  Check.SetValueRange(minimum, maximum);
  CheckValue();
}

void TDxEdit::SetValue(const QString &text) {
  setText(text);
  CheckValue();
}

int TDxEdit::CheckValue() {
  // DxNumCheck parses and range-checks the text, and returns the error state this method acts on.
  const int state = Check.SetValue(text().toStdString());
  if (state != NumErrorNone)
    Error(state);
  else
    ErrorClear();
  return State;
}

void TDxEdit::Error(int state) {
  // The normal look is saved only when leaving the no-error state. A switch from one error kind to
  // the other therefore still restores the original look.
  if (State == NumErrorNone) {
    SavedPalette = palette();
    SavedHint = toolTip();
  }
  // An unchanged state skips repainting the palette and resetting the tooltip.
  if (State == state) return;
  State = state;
  // Error states other than syntax and range are recorded but get no colour or hint.
  if (state != NumErrorSyntax && state != NumErrorRange) return;
  // The colours are built on the saved normal palette, not on the current one, which may already
  // be coloured.
  QPalette look = SavedPalette;
  look.setColor(QPalette::Base, state == NumErrorSyntax ? SyntaxErrorColor() : RangeErrorColor());
  look.setColor(QPalette::Text, Qt::black);
  setPalette(look);
  setToolTip(QString::fromStdString(AppTr("NumCheck", NumErrorHint(state))));
}

void TDxEdit::ErrorClear() {
  if (State == NumErrorNone) return;
  setPalette(SavedPalette);
  setToolTip(SavedHint);
  State = NumErrorNone;
}

bool ReportEditError(TDxEdit *edit, bool report) {
  if (edit == nullptr || edit->ErrorState() == NumErrorNone) return false;
  if (!report) return true;
  QString format;
  if (edit->ErrorState() == NumErrorSyntax)
    format = QCoreApplication::translate("TDxEdit", "Bad syntax.\n\nCan't convert \"%1\" to a value.");
  else if (edit->ErrorState() == NumErrorRange)
    format = QCoreApplication::translate("TDxEdit", "Value \"%1\" is out of range.");
  // Error states other than syntax and range produce a box with empty text.
  const QString text = format.isEmpty() ? QString() : format.arg(edit->text());
  AppMessageBox(text, MbOk | MbIconWarning, QCoreApplication::translate("TDxEdit", "Input Error"));
  if (edit->isEnabled()) edit->setFocus();
  return true;
}

bool FindEditError(QWidget *container, bool report) {
  if (container == nullptr) return false;
  // Only direct children are searched, so an edit inside a nested group widget is not found.
  for (QObject *child : container->children()) {
    auto *edit = qobject_cast<TDxEdit *>(child);
    if (edit != nullptr && ReportEditError(edit, report)) return true;
  }
  return false;
}
