// The IP address field of the dialog: four fields of 0 to 255 separated by dots,
// behaving like the system's address control. Only digits are taken; a field that
// would exceed 255 holds 255; "." (or a blank) moves on from a field that holds a
// number, and so does a field that has got its third digit. Backspace at the start of a field and
// the arrow keys at its ends cross into the neighbouring field. A blank field reads
// as 0, and the control tells whether all four are blank.
#pragma once

#include <QFrame>
#include <QLineEdit>

#include <array>
#include <cstdint>

namespace qvui {

class IpAddressEdit : public QFrame {
  Q_OBJECT
 public:
  explicit IpAddressEdit(QWidget* parent = nullptr);

  // True when all four fields are blank.
  bool isBlank() const;
  // The address as one value, the first field in the top byte; blank fields read 0.
  std::uint32_t address() const;
  // The field `index` (0 to 3), for tests and for the focus chain.
  QLineEdit* field(int index) const { return fields_[static_cast<std::size_t>(index)]; }
  void clear();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int indexOf(QObject* object) const;
  void onEdited(int index);
  // Moves the keyboard focus to a field, selecting its text or putting the caret at
  // one end.
  enum class Caret { kSelectAll, kStart, kEnd };
  void focusField(int index, Caret caret);

  std::array<QLineEdit*, 4> fields_{};
};

}  // namespace qvui
