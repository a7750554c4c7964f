#include "app/qt/dialog_units.h"

#include <QFontMetrics>
#include <QStringList>

#include <cstdlib>

namespace qvui {

QFont DialogFont() {
  QFont font;
  // Faces with the letter widths of the template's come first (Liberation Sans is
  // Debian's package fonts-liberation2); DejaVu Sans, which every Debian desktop has,
  // is the last resort. Faces whose line height is far taller than their size (Nimbus
  // Sans, which fontconfig offers for Arial) would stretch the layout and are not
  // asked for.
  font.setFamilies({QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
                    QStringLiteral("Arimo"), QStringLiteral("Arial"),
                    QStringLiteral("DejaVu Sans")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);  // 8 pt at 96 dpi: 8 * 96 / 72 = 10.67, rounded as the system does
  return font;
}

BaseUnits FontBaseUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  const int width = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return BaseUnits{(width / 26 + 1) / 2, metrics.height()};
}

int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;  // as the system answers a division by zero
  const long long product = static_cast<long long>(a) * b;
  const long long divisor = std::llabs(static_cast<long long>(c));
  const long long magnitude = (std::llabs(product) + divisor / 2) / divisor;
  return static_cast<int>(((product < 0) != (c < 0)) ? -magnitude : magnitude);
}

QRect MapDialogRect(const QRect& du, BaseUnits units) {
  return QRect(MulDiv(du.x(), units.x, 4), MulDiv(du.y(), units.y, 8),
               MulDiv(du.width(), units.x, 4), MulDiv(du.height(), units.y, 8));
}

}  // namespace qvui
