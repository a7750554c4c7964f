// Answers every message box the program shows, the way a user would click its OK
// button, and records what each box said. It looks for the active modal box every
// few milliseconds from the GUI thread's event loop, so it also reaches boxes shown
// from nested loops (a box inside a Copy, a worker's box shown during a repaint).
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <functional>
#include <ostream>
#include <vector>

// Lets GoogleTest print Qt strings as text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace qt_test {

struct SeenBox {
  QString caption;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  QWidget* owner = nullptr;
  Qt::TextFormat format = Qt::AutoText;
};

class BoxCloser {
 public:
  BoxCloser() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(5);
  }
  const std::vector<SeenBox>& boxes() const { return boxes_; }
  QStringList texts() const {
    QStringList list;
    for (const SeenBox& box : boxes_) list << box.text;
    return list;
  }
  // Called with each box before it is answered, while it is still open.
  std::function<void(const SeenBox&)> onBox;

 private:
  void Poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    SeenBox seen{box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                 box->parentWidget(), box->textFormat()};
    boxes_.push_back(seen);
    if (onBox) onBox(seen);
    box->button(QMessageBox::Ok) != nullptr ? box->button(QMessageBox::Ok)->click()
                                            : box->reject();
  }
  QTimer timer_;
  std::vector<SeenBox> boxes_;
};

}  // namespace qt_test
