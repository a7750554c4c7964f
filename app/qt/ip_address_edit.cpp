#include "app/qt/ip_address_edit.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpressionValidator>

namespace qvui {

std::optional<std::array<QString, 4>> ParsePastedAddress(const QString& text) {
  const QStringList parts = text.trimmed().split(QLatin1Char('.'));
  if (parts.size() != 4) return std::nullopt;
  std::array<QString, 4> fields;
  for (int i = 0; i < 4; ++i) {
    const QString& part = parts[i];
    if (part.isEmpty() || part.size() > 3) return std::nullopt;
    for (QChar c : part)
      if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    if (part.toUInt() > 255u) return std::nullopt;
    // Written as the field shows a typed number: "007" stays "007", as typed.
    fields[static_cast<std::size_t>(i)] = part;
  }
  return fields;
}

namespace {

// The control as a screen reader and a test see it: one editable text holding the
// dotted address. The frame alone would read as an unnamed, empty group of four
// fields; the address is what the engineer checks before a Copy.
class AccessibleIpAddress : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit AccessibleIpAddress(IpAddressEdit* edit)
      : QAccessibleWidget(edit, QAccessible::EditableText) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return edit()->text();
    return QAccessibleWidget::text(t);
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  // QAccessibleTextInterface, read only: typing goes into the fields themselves.
  void selection(int, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = 0;
  }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QString text(int startOffset, int endOffset) const override {
    const QString all = edit()->text();
    if (endOffset < 0 || endOffset > all.size()) endOffset = static_cast<int>(all.size());
    if (startOffset < 0) startOffset = 0;
    return startOffset >= endOffset ? QString() : all.mid(startOffset, endOffset - startOffset);
  }
  int characterCount() const override { return static_cast<int>(edit()->text().size()); }
  QRect characterRect(int) const override { return QRect(); }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = 0;
    return QString();
  }

 private:
  IpAddressEdit* edit() const { return static_cast<IpAddressEdit*>(widget()); }
};

QAccessibleInterface* AccessibleIpAddressFactory(const QString& className, QObject* object) {
  if (className == QLatin1String(IpAddressEdit::staticMetaObject.className()) && object != nullptr &&
      object->isWidgetType())
    return new AccessibleIpAddress(static_cast<IpAddressEdit*>(object));
  return nullptr;
}

}  // namespace

IpAddressEdit::IpAddressEdit(QWidget* parent) : QFrame(parent) {
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(AccessibleIpAddressFactory);
    return true;
  }();
  (void)factoryInstalled;
  // Looks like one edit box: a sunken frame on the text background.
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);
  setFocusPolicy(Qt::StrongFocus);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 0, 2, 0);
  layout->setSpacing(0);
  auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this);
  for (int i = 0; i < 4; ++i) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QStringLiteral("field%1").arg(i));
    edit->setAccessibleName(tr("Field %1 of 4").arg(i + 1));
    edit->setFrame(false);
    edit->setAlignment(Qt::AlignCenter);
    edit->setValidator(digits);
    edit->setMaxLength(3);
    edit->setTextMargins(0, 0, 0, 0);
    edit->setBackgroundRole(QPalette::Base);
    edit->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    // The control is one tab stop: Tab enters it at the first field and leaves it
    // from any field; the other fields are reached by typing, arrows or the mouse.
    edit->setFocusPolicy(i == 0 ? Qt::StrongFocus : Qt::ClickFocus);
    edit->installEventFilter(this);
    connect(edit, &QLineEdit::textEdited, this, [this, i] { onEdited(i); });
    fields_[static_cast<std::size_t>(i)] = edit;
    layout->addWidget(edit, 1);
    if (i < 3) {
      auto* dot = new QLabel(QStringLiteral("."), this);
      dot->setAlignment(Qt::AlignCenter);
      dot->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
      layout->addWidget(dot);
    }
  }
  setFocusProxy(fields_[0]);
}

bool IpAddressEdit::isBlank() const {
  for (const QLineEdit* edit : fields_)
    if (!edit->text().isEmpty()) return false;
  return true;
}

std::uint32_t IpAddressEdit::address() const {
  std::uint32_t value = 0;
  for (const QLineEdit* edit : fields_) {
    // Blank reads 0; the validator and onEdited keep every field within 0..255.
    const std::uint32_t part = edit->text().isEmpty() ? 0u : edit->text().toUInt();
    value = (value << 8) | (part > 255u ? 255u : part);
  }
  return value;
}

QString IpAddressEdit::text() const {
  if (isBlank()) return QString();
  QStringList parts;
  for (const QLineEdit* edit : fields_) parts << edit->text();
  return parts.join(QLatin1Char('.'));
}

bool IpAddressEdit::setText(const QString& dotted) {
  const std::optional<std::array<QString, 4>> fields = ParsePastedAddress(dotted);
  if (!fields) return false;
  for (std::size_t i = 0; i < 4; ++i) fields_[i]->setText((*fields)[i]);
  return true;
}

void IpAddressEdit::clear() {
  for (QLineEdit* edit : fields_) edit->clear();
}

int IpAddressEdit::indexOf(QObject* object) const {
  for (int i = 0; i < 4; ++i)
    if (fields_[static_cast<std::size_t>(i)] == object) return i;
  return -1;
}

void IpAddressEdit::focusField(int index, Caret caret) {
  QLineEdit* edit = fields_[static_cast<std::size_t>(index)];
  edit->setFocus(Qt::OtherFocusReason);
  switch (caret) {
    case Caret::kSelectAll: edit->selectAll(); break;
    case Caret::kStart: edit->setCursorPosition(0); break;
    case Caret::kEnd: edit->setCursorPosition(static_cast<int>(edit->text().size())); break;
  }
}

void IpAddressEdit::onEdited(int index) {
  QLineEdit* edit = fields_[static_cast<std::size_t>(index)];
  const QString text = edit->text();
  if (!text.isEmpty() && text.toUInt() > 255u) edit->setText(QStringLiteral("255"));
  // A full field passes the caret on, as when the user types the dot himself.
  if (edit->text().size() == 3 && edit->cursorPosition() == 3 && index < 3) {
    focusField(index + 1, Caret::kSelectAll);
    movedOnTo_ = index + 1;
  }
}

bool IpAddressEdit::paste(const QString& text) {
  if (!text.contains(QLatin1Char('.'))) return false;  // digits: the field's own paste
  const std::optional<std::array<QString, 4>> fields = ParsePastedAddress(text);
  if (!fields) {
    // Half an address must never be taken for a whole one.
    QApplication::beep();
    return true;
  }
  // A whole address fills the whole control, whichever field it went to.
  for (std::size_t i = 0; i < 4; ++i) fields_[i]->setText((*fields)[i]);
  focusField(3, Caret::kEnd);
  return true;
}

bool IpAddressEdit::eventFilter(QObject* watched, QEvent* event) {
  const int index = indexOf(watched);
  if (index < 0) return QFrame::eventFilter(watched, event);
  QLineEdit* edit = fields_[static_cast<std::size_t>(index)];
  switch (event->type()) {
    case QEvent::FocusOut:
      if (index == movedOnTo_) movedOnTo_ = -1;
      return QFrame::eventFilter(watched, event);
    case QEvent::ContextMenu: {
      // The field's own menu, with its Paste going through paste() as Ctrl+V does.
      QMenu* menu = edit->createStandardContextMenu();
      menu->setAttribute(Qt::WA_DeleteOnClose);
      if (QAction* action = menu->findChild<QAction*>(QStringLiteral("edit-paste"))) {
        action->disconnect(edit);
        connect(action, &QAction::triggered, edit, [this, edit] {
          const QString text = QApplication::clipboard()->text();
          if (!paste(text)) edit->paste();
        });
      }
      menu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
      return true;
    }
    case QEvent::MouseButtonRelease: {
      // X11's middle-button paste of the selection.
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::MiddleButton && QApplication::clipboard()->supportsSelection())
        return paste(QApplication::clipboard()->text(QClipboard::Selection));
      return QFrame::eventFilter(watched, event);
    }
    case QEvent::KeyPress:
      break;
    default:
      return QFrame::eventFilter(watched, event);
  }
  auto* key = static_cast<QKeyEvent*>(event);
  const bool afterAutomaticMove = index == movedOnTo_;
  movedOnTo_ = -1;
  if (key->matches(QKeySequence::Paste) && paste(QApplication::clipboard()->text()))
    return true;
  const bool noSelection = !edit->hasSelectedText();
  switch (key->key()) {
    case Qt::Key_Period:
    case Qt::Key_Space:
      // Right after a third digit moved the caret on, the dot is the one the user
      // typed to end that field: it moves no further (retyping "127.0.0.140" over a
      // filled field must not skip one). An empty field keeps the caret as well.
      if (index < 3 && !afterAutomaticMove && !edit->text().isEmpty())
        focusField(index + 1, Caret::kSelectAll);
      return true;  // never typed into a field
    case Qt::Key_Backspace:
      if (index > 0 && noSelection && edit->cursorPosition() == 0) {
        focusField(index - 1, Caret::kEnd);
        return true;
      }
      break;
    case Qt::Key_Left:
      if (index > 0 && noSelection && edit->cursorPosition() == 0 &&
          key->modifiers() == Qt::NoModifier) {
        focusField(index - 1, Caret::kEnd);
        return true;
      }
      break;
    case Qt::Key_Right:
      if (index < 3 && noSelection && edit->cursorPosition() == edit->text().size() &&
          key->modifiers() == Qt::NoModifier) {
        focusField(index + 1, Caret::kStart);
        return true;
      }
      break;
    default:
      break;
  }
  return QFrame::eventFilter(watched, event);
}

}  // namespace qvui
