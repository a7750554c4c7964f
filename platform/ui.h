// How the system reaches its user: message boxes, beeps, the wait cursor, and the
// repaint of the main window while the user-interface thread waits for the
// instrument. A front end (the Qt dialog, the terminal, a test) installs a UiHost.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "platform/thread.h"

namespace platform {

// Message box flags and results, with the Windows values (a Windows back end passes
// them through unchanged; they appear in tests as well).
enum MessageBoxFlags : unsigned {
  MB_OK = 0x00,
  MB_ICONHAND = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONEXCLAMATION = 0x30,
  MB_ICONINFORMATION = 0x40,
  MB_ICONMASK = 0xF0,
};
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// The caption of application message boxes: the name of the program, which the
// program gives at its start (the layer knows no program of its own); the upgrade
// run and the Qt host give the same name again, so that boxes shown before or
// without a program's main carry it too. The text must live as long as the process
// (a literal). Until a name is given the boxes carry an empty caption.
void SetApplicationName(const char* name);
const char* ApplicationName();

class UiHost {
 public:
  virtual ~UiHost() = default;
  // A modal message box; returns when the user has closed it. May be called on any
  // thread: a host shows it on its user-interface thread and blocks the caller.
  virtual int MessageBox(const std::string& text, const std::string& caption,
                         unsigned flags) = 0;
  // The system sound that goes with an icon type (MB_ICONHAND, MB_ICONEXCLAMATION...).
  virtual void Beep(unsigned type) = 0;
  virtual void BeginWaitCursor() = 0;
  virtual void EndWaitCursor() = 0;
  // Repaints the main window without dispatching any input. Called on the
  // user-interface thread only, between the slices of a blocking wait.
  virtual void Repaint() = 0;
};

// The host of the run the calling thread works for (see run_context.h); when it has
// none, the process host; without one, message boxes go to standard error.
UiHost& Ui();
// Installs the process host (nullptr restores the default). Returns the previous one.
UiHost* SetUiHost(UiHost* host);

// The thread that called MarkUiThread() is the user-interface thread; blocking waits
// on it repaint the window between slices.
void MarkUiThread();
// After this no thread is the user-interface thread (a test that played it gives the
// part back).
void UnmarkUiThread();
bool IsUiThread();
// Repaints through the host when called on the user-interface thread.
void RepaintIfUiThread();

// The application message box: captioned with ApplicationName(); an OK box
// without an icon of its own shows the exclamation icon, so that no box of the tool
// appears without one.
int AppMessageBox(const std::string& text, unsigned flags = MB_OK);

// Scoped wait cursor.
class WaitCursor {
 public:
  WaitCursor() { Ui().BeginWaitCursor(); }
  ~WaitCursor() { Ui().EndWaitCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace platform
