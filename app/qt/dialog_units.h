// Dialog units: the template measures every control in units of the dialog font, so
// that the layout keeps its proportions whatever font the system gives it. One
// horizontal unit is a quarter of the font's average character width, one vertical
// unit an eighth of its height.
#pragma once

#include <QFont>
#include <QRect>

namespace qvui {

// The average character width and the height of the dialog font, in pixels.
struct BaseUnits {
  int x = 0;
  int y = 0;
};

// The dialog font. The template asks for "Microsoft Sans Serif" at 8 points; where
// that face is missing, the first available of a few faces of similar shape and
// width stands in for it, at the same size. The size is fixed in pixels (8 points at
// 96 dots per inch, 11 pixels) so that the layout is the same on every screen and
// platform plug-in; Qt scales logical pixels on high-density screens.
QFont DialogFont();

// The base units of a font, reckoned as the Windows dialog manager reckons them, so
// that template 102 lays out alike on every platform:
// x is the width of the 52 letters "A".."Z" "a".."z" divided by 52 and rounded to the
// nearest pixel ((width / 26 + 1) / 2 in integers); y is the font's height (ascent
// plus descent).
BaseUnits FontBaseUnits(const QFont& font);

// Rounded a * b / c, as the system's MulDiv rounds (halves away from zero).
int MulDiv(int a, int b, int c);

// A rectangle in dialog units (x, y, width, height) in pixels: x and width times
// x/4, y and height times y/8, each rounded on its own.
QRect MapDialogRect(const QRect& dialogUnits, BaseUnits units);

}  // namespace qvui
