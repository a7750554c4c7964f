// The Qt implementation of the UI host: message boxes, the beep, the wait cursor and
// the repaint that the user-interface thread runs while it waits for the instrument.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "platform/ui.h"

namespace qvui {

// Shows a modal message box now, on the calling (GUI) thread, and returns IDOK once
// it is closed. The icon comes from the flags: MB_ICONHAND stop, MB_ICONQUESTION
// question, MB_ICONEXCLAMATION warning, MB_ICONINFORMATION information, none without
// an icon; the only button is OK.
int ShowMessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                   unsigned flags);

// Texts from the system's single-byte strings and back (the local code page, UTF-8 on
// Linux).
QString FromLocal(const std::string& text);
// A run's text as the dialog shows it: its control characters written out (a box may
// quote the instrument or its FTP server), line breaks kept.
QString Shown(const std::string& text);

class QtUiHost : public QObject, public platform::UiHost {
  Q_OBJECT
 public:
  // Must be constructed on the GUI thread (the thread of the QApplication). Installs
  // itself as the process's UI host and marks its thread as the user-interface thread;
  // the destructor restores the previous host.
  QtUiHost();
  ~QtUiHost() override;
  QtUiHost(const QtUiHost&) = delete;
  QtUiHost& operator=(const QtUiHost&) = delete;

  // The window that owns application message boxes (the main dialog), or none.
  void SetMainWindow(QWidget* window) { mainWindow_ = window; }

  // On the GUI thread the box is shown at once. On any other thread it is handed to
  // the GUI thread, and the caller waits until the user has closed it.
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
  void Beep(unsigned type) override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;
  // Lets paint, timer and posted events through, but no mouse or key input.
  void Repaint() override;

 private:
  // A box asked for by a worker thread, waiting for the GUI thread.
  struct BoxRequest {
    const std::string* text;
    const std::string* caption;
    unsigned flags;
    int result = platform::IDOK;
    bool done = false;
  };
  bool OnGuiThread() const;
  // Shows the boxes that workers have asked for, one after another (GUI thread).
  Q_INVOKABLE void ServeBoxRequests();
  Q_INVOKABLE void BeepNow();

  std::mutex mutex_;
  std::condition_variable answered_;
  std::deque<BoxRequest*> requests_;
  QPointer<QWidget> mainWindow_;
  platform::UiHost* previous_ = nullptr;
  int waitCursorDepth_ = 0;
};

}  // namespace qvui
