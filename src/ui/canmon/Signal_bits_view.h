#pragma once
// A picture of a frame's eight data bytes (rows, bit 7 on the left) with the bits of one signal
// filled in, its most and least significant bits marked, and the bytes beyond the object's data
// length greyed: the bits a bit-level variable reads, as the RX-variable dialog edits them.
//
// Threads: GUI thread only.

#include "can/Dbc_signal.h"

#include <QWidget>

class TSignalBitsView : public QWidget {
  Q_OBJECT

public:
  explicit TSignalBitsView(QWidget *parent = nullptr);

  // A layout with Length 0 shows the bytes without a signal.
  void SetSignal(const DxSignalLayout &layout, int frameBytes);
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  DxSignalLayout Layout;
  int FrameBytes = 8;
};
