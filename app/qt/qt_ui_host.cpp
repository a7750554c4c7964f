#include "app/qt/qt_ui_host.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include "platform/control_escape.h"
#include "upgrade/application_name.h"

namespace qvui {

QString FromLocal(const std::string& text) {
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

QString Shown(const std::string& text) {
  return FromLocal(platform::EscapeControls(text, platform::ControlEscape::kText));
}

int ShowMessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                   unsigned flags) {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (flags & platform::MB_ICONMASK) {
    case platform::MB_ICONHAND: icon = QMessageBox::Critical; break;
    case platform::MB_ICONQUESTION: icon = QMessageBox::Question; break;
    case platform::MB_ICONEXCLAMATION: icon = QMessageBox::Warning; break;
    case platform::MB_ICONINFORMATION: icon = QMessageBox::Information; break;
    default: break;
  }
  QMessageBox box(icon, FromLocal(caption), Shown(text), QMessageBox::Ok, owner);
  // The texts are shown as they stand, never read as markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
  return platform::IDOK;
}

QtUiHost::QtUiHost() {
  // The dialog program's application boxes, from its first one, carry its name.
  platform::SetApplicationName(upgrade::kApplicationName);
  platform::MarkUiThread();
  previous_ = platform::SetUiHost(this);
}

QtUiHost::~QtUiHost() {
  // A worker that asked for a box just as the dialog ended still gets it answered:
  // it must not wait for ever on a host that is gone.
  ServeBoxRequests();
  while (waitCursorDepth_ > 0) EndWaitCursor();
  platform::SetUiHost(previous_);
}

bool QtUiHost::OnGuiThread() const { return QThread::currentThread() == thread(); }

int QtUiHost::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  if (OnGuiThread()) return ShowMessageBox(mainWindow_.data(), text, caption, flags);
  // A worker's box: queued for the GUI thread, which takes it up from its event loop
  // or from the repaint between the slices of its own wait; the worker blocks until
  // the user has closed it. The request and its answer pass through our own lock, so
  // nothing but a wake-up call crosses into the toolkit from this thread.
  BoxRequest request{&text, &caption, flags};
  std::unique_lock<std::mutex> lock(mutex_);
  requests_.push_back(&request);
  lock.unlock();
  QMetaObject::invokeMethod(this, "ServeBoxRequests", Qt::QueuedConnection);
  lock.lock();
  answered_.wait(lock, [&request] { return request.done; });
  return request.result;
}

void QtUiHost::ServeBoxRequests() {
  for (;;) {
    BoxRequest* request = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (requests_.empty()) return;
      request = requests_.front();
      requests_.pop_front();
    }
    const int result = ShowMessageBox(mainWindow_.data(), *request->text, *request->caption,
                                      request->flags);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      request->result = result;
      request->done = true;
    }
    answered_.notify_all();
  }
}

void QtUiHost::Beep(unsigned) {
  // One sound for every icon type: the toolkit has no others.
  if (OnGuiThread()) {
    QApplication::beep();
  } else {
    QMetaObject::invokeMethod(this, "BeepNow", Qt::QueuedConnection);
  }
}

void QtUiHost::BeepNow() { QApplication::beep(); }

void QtUiHost::BeginWaitCursor() {
  if (!OnGuiThread()) return;  // the cursor belongs to the GUI thread
  ++waitCursorDepth_;
  QApplication::setOverrideCursor(Qt::WaitCursor);
}

void QtUiHost::EndWaitCursor() {
  if (!OnGuiThread() || waitCursorDepth_ == 0) return;
  --waitCursorDepth_;
  QApplication::restoreOverrideCursor();
}

void QtUiHost::Repaint() {
  if (!OnGuiThread()) return;
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace qvui
