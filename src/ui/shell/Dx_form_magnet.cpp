#include "shell/Dx_form_magnet.h"

#include "controls/App_gui_util.h"

#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdlib>

namespace {

// The best correction of one coordinate: the candidate edge pairs (ours, theirs) closest together.
void Consider(int ours, int theirs, int &bestDelta) {
  const int delta = theirs - ours;
  if (std::abs(delta) <= TDxFormMagnet::SnapDistance && std::abs(delta) < std::abs(bestDelta))
    bestDelta = delta;
}

} // namespace

void TDxFormMagnet::AddWindow(QWidget *window) {
  if (!window) return;
  Windows.emplace_back(window);
  window->installEventFilter(this);
}

QPoint TDxFormMagnet::SnapPosition(const QRect &m, const std::vector<QRect> &others) {
  constexpr int None = SnapDistance + 1;
  int dx = None;
  int dy = None;
  for (const QRect &o : others) {
    // Only windows that lie beside each other (with the snap distance as slack) attract.
    const bool rowOverlap = m.top() <= o.bottom() + SnapDistance && m.bottom() >= o.top() - SnapDistance;
    const bool colOverlap = m.left() <= o.right() + SnapDistance && m.right() >= o.left() - SnapDistance;
    if (rowOverlap) {
      Consider(m.left(), o.right() + 1, dx); // our left edge to their right edge
      Consider(m.right() + 1, o.left(), dx); // our right edge to their left edge
      Consider(m.left(), o.left(), dx);      // lined up on the left
      Consider(m.right(), o.right(), dx);    // lined up on the right
    }
    if (colOverlap) {
      Consider(m.top(), o.bottom() + 1, dy);
      Consider(m.bottom() + 1, o.top(), dy);
      Consider(m.top(), o.top(), dy);
      Consider(m.bottom(), o.bottom(), dy);
    }
  }
  return m.topLeft() + QPoint(dx == None ? 0 : dx, dy == None ? 0 : dy);
}

QRect TDxFormMagnet::PlaceBeside(const QRect &frame, const QRect &anchor, const QRect &area) {
  if (area.isEmpty()) return frame;
  const QSize size = frame.size();
  const QRect candidates[] = {
      QRect(QPoint(anchor.right() + 1, anchor.top()), size),
      QRect(QPoint(anchor.left(), anchor.bottom() + 1), size),
      QRect(QPoint(anchor.left() - size.width(), anchor.top()), size),
      QRect(QPoint(anchor.left(), anchor.top() - size.height()), size),
  };
  // The first that fits whole; else the one that, kept inside the area, covers least of the anchor.
  QRect best;
  qint64 bestCover = -1;
  for (const QRect &c : candidates) {
    if (area.contains(c)) return c;
    const QRect fitted = FitInside(c, area);
    const QRect covered = fitted.intersected(anchor);
    const qint64 cover = covered.isEmpty() ? 0 : qint64(covered.width()) * covered.height();
    if (bestCover < 0 || cover < bestCover) {
      best = fitted;
      bestCover = cover;
    }
  }
  return best;
}

bool TDxFormMagnet::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::Show) {
    auto *shown = qobject_cast<QWidget *>(watched);
    if (!shown || !shown->isWindow()) return false;
    Snapping = true;
    QWidget *anchor = Windows.empty() ? nullptr : Windows.front().data();
    // No place restored or set (Qt marks a window the program moved): beside the anchor.
    if (anchor && anchor != shown && anchor->isVisible() && !shown->testAttribute(Qt::WA_Moved) &&
        !shown->isMaximized() && !shown->isFullScreen()) {
      if (QScreen *screen = anchor->screen()) {
        const QRect placed =
            PlaceBeside(shown->frameGeometry(), anchor->frameGeometry(), screen->availableGeometry());
        shown->move(placed.topLeft());
        // Some window systems put a window where it was created once it maps: once more after.
        QPointer<QWidget> guard(shown);
        QTimer::singleShot(0, shown, [guard, to = placed.topLeft()] {
          if (guard && guard->isVisible() && guard->frameGeometry().topLeft() != to) guard->move(to);
        });
      }
    }
    // Wherever it was placed or restored, a window that shows lies inside the available screen. Its
    // frame (title bar, borders) is known only once the window manager has mapped it, which may add
    // its height beyond the screen's edge: checked again after the window has settled.
    KeepOnScreen(shown);
    QPointer<QWidget> settled(shown);
    for (int delayMs : {0, 300})
      QTimer::singleShot(delayMs, shown, [settled] {
        if (settled && settled->isVisible()) KeepOnScreen(settled);
      });
    Snapping = false;
    return false;
  }

  if (event->type() != QEvent::Move || Snapping) return false;
  auto *w = qobject_cast<QWidget *>(watched);
  if (!w || !w->isVisible() || w->isMaximized() || w->isFullScreen()) return false;
  std::vector<QRect> others;
  for (const QPointer<QWidget> &o : Windows)
    if (o && o != w && o->isVisible() && !o->isMinimized()) others.push_back(o->frameGeometry());
  const QRect frame = w->frameGeometry();
  const QPoint snapped = SnapPosition(frame, others);
  if (snapped != frame.topLeft()) {
    Snapping = true;
    w->move(snapped);
    Snapping = false;
  }
  return false;
}
