// The progress bar of the dialog: a sunken box filled from the left with separate
// blocks in the highlight colour, the classic segmented look (not a smooth bar). The
// range and the position are those of QProgressBar (0 to 100 here).
#pragma once

#include <QProgressBar>

namespace qvui {

class SegmentedProgressBar : public QProgressBar {
  Q_OBJECT
 public:
  explicit SegmentedProgressBar(QWidget* parent = nullptr);

  // Width of one block and of the gap after it, in pixels, for a bar whose inside is
  // `innerHeight` high: a block is two thirds of the height wide, the gap 2 pixels.
  static int BlockWidth(int innerHeight);
  static constexpr int kGap = 2;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace qvui
