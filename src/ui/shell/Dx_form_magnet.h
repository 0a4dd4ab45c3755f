#pragma once
// TDxFormMagnet: the program's windows snap to each other when one is moved within a few pixels of
// another's edge (outside edges touch, like edges line up), and a window that shows is kept inside
// the available screen. A window that shows for the first time without a place of its own (none
// restored, none set) is put beside the first window added (the control center) instead of where
// the window system would put it, often on top of it. GUI thread only.

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <vector>

class QWidget;

class TDxFormMagnet : public QObject {
  Q_OBJECT
public:
  static constexpr int SnapDistance = 5;

  explicit TDxFormMagnet(QObject *parent = nullptr) : QObject(parent) {}

  // Windows that snap and are snapped to; a destroyed window drops out by itself.
  void AddWindow(QWidget *window);

  // Where a window with frame `moving` ends up next to the frames `others`: each axis snaps to the
  // nearest edge within SnapDistance of a window it overlaps on the other axis.
  static QPoint SnapPosition(const QRect &moving, const std::vector<QRect> &others);
  // Where a new window with frame `frame` goes beside `anchor` within `area`: to its right, else
  // below it, else to its left, else above it (top or left edges lined up); where none of these
  // fits whole, the one that covers least of the anchor once kept inside the area.
  static QRect PlaceBeside(const QRect &frame, const QRect &anchor, const QRect &area);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  std::vector<QPointer<QWidget>> Windows;
  bool Snapping = false;
};
