/*
 * The widget paints a grid with a header row of bit numbers and one row per data byte. Cells that
 * belong to the signal set by SetSignal are coloured, and bytes past the frame's length are drawn
 * in disabled tones. SetSignal only stores the layout and the byte count and then requests a
 * repaint. sizeHint and paintEvent derive the cell size and label width from the font in the same
 * way, so the painted grid fits the hinted size.
 */
#include "canmon/Signal_bits_view.h"

#include <QPainter>

#include <algorithm>

namespace {
// Eight byte rows are always drawn, whatever FrameBytes says.
constexpr int Bytes = 8;
} // namespace

TSignalBitsView::TSignalBitsView(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SignalBitsView"));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TSignalBitsView::SetSignal(const DxSignalLayout &layout, int frameBytes) {
  Layout = layout;
  FrameBytes = frameBytes;
  update();
}

QSize TSignalBitsView::sizeHint() const {
  const QFontMetrics fm(font());
  // For example, a font 14 px high gives 20 px cells.
  const int cell = fm.height() + 6;
  const int label = fm.horizontalAdvance(tr("Byte %1").arg(7)) + 8;
  // For example, with 20 px cells the height is 9 × 20 + 1 = 181: the header row plus eight byte
  // rows, plus one pixel for the last border.
  return {label + 8 * cell + 1, (Bytes + 1) * cell + 1};
}

void TSignalBitsView::paintEvent(QPaintEvent *) {
  QPainter p(this);
  const QFontMetrics fm(font());
  const int cell = fm.height() + 6;
  const int left = fm.horizontalAdvance(tr("Byte %1").arg(7)) + 8;
  const QPalette &pal = palette();
  // The front of the list is taken as the most significant bit and the back as the least
  // significant.
  const std::vector<int> bits = SignalBitPositions(Layout);
  const int msb = bits.empty() ? -1 : bits.front();
  const int lsb = bits.empty() ? -1 : bits.back();
  for (int b = 0; b < 8; ++b)
    p.drawText(QRect(left + (7 - b) * cell, 0, cell, cell), Qt::AlignCenter, QString::number(b));
  for (int byte = 0; byte < Bytes; ++byte) {
    const int y = (byte + 1) * cell;
    p.setPen(pal.color(byte < FrameBytes ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(QRect(0, y, left - 4, cell), Qt::AlignVCenter | Qt::AlignRight, tr("Byte %1").arg(byte));
    for (int b = 7; b >= 0; --b) {
      // This is the absolute bit number. For example, byte 2 bit 5 is 21, and it is compared with
      // the signal's positions.
      const int pos = byte * 8 + b;
      const QRect r(left + (7 - b) * cell, y, cell, cell);
      const bool inSignal = std::find(bits.begin(), bits.end(), pos) != bits.end();
      // Bytes past FrameBytes get a darkened window colour instead of the base colour.
      QColor fill = byte < FrameBytes ? pal.color(QPalette::Base) : pal.color(QPalette::Window).darker(110);
      // Signal bits inside the frame use the highlight colour. Signal bits past the frame's length
      // are drawn red.
      if (inSignal) fill = byte < FrameBytes ? pal.color(QPalette::Highlight) : QColor(200, 40, 40);
      p.fillRect(r, fill);
      p.setPen(pal.color(QPalette::Mid));
      p.drawRect(r.adjusted(0, 0, -1, -1));
      if (pos == msb || pos == lsb) {
        p.setPen(pal.color(QPalette::HighlightedText));
        // "M" most significant, "L" least significant bit; a 1-bit signal is both.
        p.drawText(r, Qt::AlignCenter, pos == msb && pos == lsb ? tr("ML") : pos == msb ? tr("M") : tr("L"));
      }
    }
  }
}
