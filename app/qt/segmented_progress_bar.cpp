#include "app/qt/segmented_progress_bar.h"

#include <QPainter>
#include <qdrawutil.h>

namespace qvui {

SegmentedProgressBar::SegmentedProgressBar(QWidget* parent) : QProgressBar(parent) {
  setRange(0, 100);
  setValue(0);
  setTextVisible(false);
}

int SegmentedProgressBar::BlockWidth(int innerHeight) {
  const int width = innerHeight * 2 / 3;
  return width < 2 ? 2 : width;
}

void SegmentedProgressBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect outer = rect();
  // The border: a one-pixel sunken edge, with the window colour inside.
  qDrawShadePanel(&painter, outer, palette(), /*sunken=*/true, 1,
                  &palette().brush(QPalette::Window));
  const QRect inner = outer.adjusted(2, 2, -2, -2);
  if (inner.isEmpty() || maximum() <= minimum()) return;

  const long long span = static_cast<long long>(maximum()) - minimum();
  const long long done = static_cast<long long>(value()) - minimum();
  const int filled = static_cast<int>(inner.width() * done / span);
  if (filled <= 0) return;
  const int block = BlockWidth(inner.height());
  painter.setClipRect(inner);
  // Whole blocks as long as they start inside the filled part; the last may be cut
  // by the end of the bar only.
  for (int x = 0; x < filled; x += block + kGap)
    painter.fillRect(QRect(inner.left() + x, inner.top(), block, inner.height()),
                     palette().brush(QPalette::Highlight));
}

}  // namespace qvui
