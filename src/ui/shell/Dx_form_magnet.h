#pragma once
// TDxFormMagnet: the program's windows snap to each other when one is moved within a few pixels of
// another's edge (outside edges touch, like edges line up), and a window that shows is kept inside
// the available screen. GUI thread only.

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

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  std::vector<QPointer<QWidget>> Windows;
  bool Snapping = false;
};
