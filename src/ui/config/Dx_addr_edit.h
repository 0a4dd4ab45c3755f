#pragma once
// TDxAddrEdit: a numeric entry for the parallel-port addresses that checks its text while the user
// types (DxNumCheck) and colours itself on errors; AddrEditError reports the first faulty entry.
// A stand-in with the validating edit's behaviour for the configuration dialog's two fields until
// the program's common validating edit takes its place. GUI thread only.

#include "base/Dx_num_check.h"

#include <QLineEdit>

class TDxAddrEdit : public QLineEdit {
  Q_OBJECT
public:
  explicit TDxAddrEdit(QWidget *parent = nullptr);

  // Unsigned numbers within [minimum, maximum].
  void SetValueRange(double minimum, double maximum);
  void SetValue(const QString &text);
  double Value() const { return Check.Value(); }
  int ErrorState() const { return Check.ErrorState(); }

private:
  void CheckValue();

  DxNumCheck Check;
  int ShownState = NumErrorNone;
  QString SavedHint;
};

// The first of `edits` with an input error: with `report`, the "Input Error" message names its text
// and the edit gets the focus. True when one has an error.
bool AddrEditError(const QList<TDxAddrEdit *> &edits, bool report);
