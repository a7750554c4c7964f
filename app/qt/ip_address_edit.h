// The IP address field of the dialog: four fields of 0 to 255 separated by dots,
// behaving like the system's address control. Only digits are taken; a field that
// would exceed 255 holds 255; "." (or a blank) moves on from a field that holds a
// number, and so does a field that has got its third digit; the "." typed right
// after that automatic move is taken as the one the user meant for it and moves no
// further. Backspace at the start of a field and the arrow keys at its ends cross
// into the neighbouring field. A dotted address pasted into any field fills all
// four. A blank field reads as 0, and the control tells whether all four are blank.
//
// For screen readers and tests the control is one editable text (QAccessible), named
// by the dialog, whose text is the dotted address as the four fields show it; the
// fields are its children, each named after its place.
#pragma once

#include <QFrame>
#include <QLineEdit>

#include <array>
#include <cstdint>
#include <optional>

namespace qvui {

// The four fields of a pasted dotted address ("127.0.0.101", blanks around it
// allowed): each 1 to 3 digits, 0 to 255. Nothing for any other text.
std::optional<std::array<QString, 4>> ParsePastedAddress(const QString& text);

class IpAddressEdit : public QFrame {
  Q_OBJECT
 public:
  explicit IpAddressEdit(QWidget* parent = nullptr);

  // True when all four fields are blank.
  bool isBlank() const;
  // The address as one value, the first field in the top byte; blank fields read 0.
  std::uint32_t address() const;
  // The four fields joined by dots as they show ("127.0.0.77"); "" when all are blank.
  QString text() const;
  // Fills the four fields from a dotted address (ParsePastedAddress); false, and
  // nothing changed, for any other text.
  bool setText(const QString& dotted);
  // The field `index` (0 to 3), for tests and for the focus chain.
  QLineEdit* field(int index) const { return fields_[static_cast<std::size_t>(index)]; }
  void clear();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int indexOf(QObject* object) const;
  void onEdited(int index);
  // Pastes `text` into the field that has the caret: a dotted address fills all four fields; text
  // with a dot that is no address changes nothing (and beeps); digits go into the
  // field as typed ones would. Returns false when the field's own paste should run.
  bool paste(const QString& text);
  // Moves the keyboard focus to a field, selecting its text or putting the caret at
  // one end.
  enum class Caret { kSelectAll, kStart, kEnd };
  void focusField(int index, Caret caret);

  std::array<QLineEdit*, 4> fields_{};
  // The field the caret was moved to by a third digit, until the next key or focus
  // change: a "." typed there now belongs to the field just left.
  int movedOnTo_ = -1;
};

}  // namespace qvui
