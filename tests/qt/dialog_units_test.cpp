// Dialog units to pixels: the rounding of the system's MulDiv and the mapping of a
// template rectangle with the dialog font's base units.
#include <gtest/gtest.h>

#include <QFontMetrics>

#include "app/qt/dialog_units.h"

namespace {

using qvui::BaseUnits;
using qvui::MapDialogRect;
using qvui::MulDiv;

TEST(QtDialogUnits, MulDivRoundsHalvesAwayFromZero) {
  struct Row {
    const char* name;
    int a, b, c, expected;
  } rows[] = {
      {"exact", 246, 6, 4, 369},
      {"below half rounds down", 7, 13, 8, 11},   // 11.375
      {"half rounds up", 5, 3, 2, 8},             // 7.5
      {"negative half rounds away", -5, 3, 2, -8},
      {"negative divisor", 5, 3, -2, -8},
      {"no overflow of the product", 2000000000, 4, 8, 1000000000},
      {"division by zero", 1, 1, 0, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(MulDiv(row.a, row.b, row.c), row.expected);
  }
}

TEST(QtDialogUnits, EachSideOfARectangleIsMappedOnItsOwn) {
  // Microsoft Sans Serif at 8 points, the template's font, has base units 6 x 13.
  const BaseUnits units{6, 13};
  EXPECT_EQ(MapDialogRect(QRect(12, 9, 38, 8), units), QRect(18, 15, 57, 13));
  // Quit: y 250 -> 406.25, height 14 -> 22.75; rounded each on its own.
  EXPECT_EQ(MapDialogRect(QRect(192, 250, 47, 14), units), QRect(288, 406, 71, 23));
  EXPECT_EQ(MapDialogRect(QRect(0, 0, 0, 0), units), QRect(0, 0, 0, 0));
}

TEST(QtDialogUnits, BaseUnitsAreTheRoundedAverageLetterWidthAndTheFontHeight) {
  const QFont font = qvui::DialogFont();
  const QFontMetrics metrics(font);
  const BaseUnits units = qvui::FontBaseUnits(font);
  const double average =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
      52.0;
  EXPECT_LE(std::abs(units.x - average), 0.5) << "average letter width " << average;
  EXPECT_EQ(units.y, metrics.ascent() + metrics.descent());
  EXPECT_EQ(font.pixelSize(), 11);  // 8 points at 96 dots per inch
}

}  // namespace
