#pragma once
// TDxEdit: the numeric entry field of the program's dialogs. It reads its text by a value type
// (DxNumCheck) after every edit by the user (typing, paste, cut, undo) and shows a wrong entry with
// colours and a hint; it never opens a message box itself. Dialogs ask ReportEditError or
// FindEditError when the user confirms.
//
// Threads: GUI thread only.

#include "base/Dx_num_check.h"

#include <QColor>
#include <QLineEdit>
#include <QPalette>

class TDxEdit : public QLineEdit {
  Q_OBJECT

public:
  explicit TDxEdit(QWidget *parent = nullptr);

  // Value type, number kind and range by the value-type table, then CheckValue.
  void SetValueType(int code);
  void SetValueRange(double minimum, double maximum);
  // Sets the text, then CheckValue.
  void SetValue(const QString &text);
  // Reads the text and shows or clears the error look; returns the error state.
  int CheckValue();
  void Error(int state);
  void ErrorClear();

  int ValueType() const { return Check.ValueType(); }
  int NumKind() const { return Check.NumKind(); }
  double Value() const { return Check.Value(); }
  double Minimum() const { return Check.Minimum(); }
  double Maximum() const { return Check.Maximum(); }
  int ErrorState() const { return State; }

  // The looks of the two error states.
  static QColor SyntaxErrorColor() { return QColor(255, 150, 150); }
  static QColor RangeErrorColor() { return QColor(255, 220, 70); }

private:
  DxNumCheck Check;
  int State = NumErrorNone;
  QPalette SavedPalette;
  QString SavedHint;
};

// The input error of one edit: false without an error. With report, a message box "Input Error"
// names the problem and the edit gets the focus (when enabled); without, nothing is shown.
bool ReportEditError(TDxEdit *edit, bool report);

// Applies ReportEditError to the container's direct children that are validating edits, in order,
// and stops at the first with an error. True when one was found.
bool FindEditError(QWidget *container, bool report);
