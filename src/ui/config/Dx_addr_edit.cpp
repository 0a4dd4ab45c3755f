/*
 * Each TDxAddrEdit hands its text to its DxNumCheck on every change and shows the resulting error
 * state. No error restores the plain style and the edit's own tooltip; a syntax error colours the
 * field light red and any other error yellow, with the checker's hint as tooltip. AddrEditError
 * walks a list of these edits and stops at the first one in error.
 */
#include "config/Dx_addr_edit.h"

#include "shell/App_gui_util.h"

#include <QCoreApplication>

TDxAddrEdit::TDxAddrEdit(QWidget *parent) : QLineEdit(parent) {
  Check.SetValueType(50); // unsigned reading; the dialog narrows the range
  connect(this, &QLineEdit::textChanged, this, [this] { CheckValue(); });
}

void TDxAddrEdit::SetValueRange(double minimum, double maximum) {
  Check.SetValueRange(minimum, maximum);
  CheckValue();
}

void TDxAddrEdit::SetValue(const QString &text) {
  setText(text);
  CheckValue();
}

void TDxAddrEdit::CheckValue() {
  Check.SetValue(text().toStdString());
  const int state = Check.ErrorState();
  // Only a change of state restyles the field, and the tooltip in use while there was no error is
  // saved on leaving that state, so it comes back once the text is valid again.
  if (state == ShownState) return;
  if (ShownState == NumErrorNone) SavedHint = toolTip();
  ShownState = state;
  if (state == NumErrorNone) {
    setStyleSheet(QString());
    setToolTip(SavedHint);
    return;
  }
  const bool syntax = state == NumErrorSyntax;
  setStyleSheet(syntax ? QStringLiteral("QLineEdit { background: rgb(255,150,150); color: black; }")
                       : QStringLiteral("QLineEdit { background: rgb(255,220,70); color: black; }"));
  setToolTip(QCoreApplication::translate("NumCheck", NumErrorHint(state)));
}

bool AddrEditError(const QList<TDxAddrEdit *> &edits, bool report) {
  for (TDxAddrEdit *e : edits) {
    const int state = e->ErrorState();
    if (state == NumErrorNone) continue;
    // Without report the first faulty edit alone decides the result, and no message is shown.
    if (!report) return true;
    QString text;
    if (state == NumErrorSyntax)
      text = QCoreApplication::translate("TFormConfigHw", "Bad syntax.\n\nCan't convert \"%1\" to a value.")
                 .arg(e->text());
    else if (state == NumErrorRange)
      text = QCoreApplication::translate("TFormConfigHw", "Value \"%1\" is out of range.").arg(e->text());
    AppMessageBox(text, MbIconWarning, QCoreApplication::translate("TFormConfigHw", "Input Error"));
    // A disabled edit cannot take the focus, so the message is then shown without moving it.
    if (e->isEnabled()) e->setFocus();
    return true;
  }
  return false;
}
