// The upgrade tool's native Windows dialog, created from dialog template 102 of
// qvupgrade.rc. It is the dialog view through which CQVUpgradeDlg reads and writes
// its controls, and the UI host of the program: message boxes, beeps, the wait
// cursor and the repaint of the window while the user-interface thread waits for the
// instrument.
//
// A Copy runs inside the click handler of button 1001. While it runs, the waits of
// the platform layer call Repaint, which paints the window and dispatches nothing
// else: clicks, keys, Escape and the close box stay in the thread's queue and take
// effect once the Copy command has returned, so no handler is entered twice. A
// worker thread's message box is handed to the user-interface thread and shown there
// (during a wait, from Repaint; when the dialog is idle, from its message loop); the
// worker waits until the user has closed it.
#pragma once

#include "platform/win32/windows_api.h"

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/ui.h"
#include "upgrade/dialog_view.h"

namespace qvwin {

class Win32Dialog : public upgrade::DialogView, public platform::UiHost {
 public:
  Win32Dialog();
  ~Win32Dialog() override;
  Win32Dialog(const Win32Dialog&) = delete;
  Win32Dialog& operator=(const Win32Dialog&) = delete;

  // The handlers of Copy (1001) and Quit (1000); OnInit runs in WM_INITDIALOG.
  void SetHandlers(std::function<void()> onInit, std::function<void()> onCopy,
                   std::function<void()> onQuit);
  // Creates the dialog from template 102 and runs it modally on the calling thread
  // (which becomes the user-interface thread) until it ends; the dialog's result.
  // Installs itself as the UI host for that time, or `host` when given (a host in
  // front of this one).
  INT_PTR RunModal(HINSTANCE instance, platform::UiHost* host = nullptr);

  HWND window() const { return hwnd_; }

  // Puts an address into the address control (first field in the top byte): the
  // one the program starts with.
  void SetAddress(std::uint32_t address);

  // upgrade::DialogView
  bool AddressIsBlank() override;
  std::uint32_t AddressValue() override;
  void FocusControl(int id) override;
  void SetStatusText(const std::string& text) override;
  void AppendStatusText(const std::string& text) override;
  void SetProgressPos(int percent) override;
  bool IsChecked(int id) override;
  void ShowControl(int id, bool visible) override;
  int DialogMessageBox(const std::string& text, const std::string& caption,
                       unsigned flags) override;
  void PostClose() override;
  void EndDialog(int result) override;
  // Kept for the next start in the user's registry key (app/win32/user_settings.h).
  void RememberAddress(const std::string& dotted) override;
  void RememberPackageFolder(const std::string& folder) override;
  // The shell's folder dialog, owned by this dialog; the folder chosen, nothing on
  // Cancel or for a place that is not a folder of the file system.
  std::optional<std::string> ChoosePackageFolder() override;

  // platform::UiHost
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
  void Beep(unsigned type) override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;
  void Repaint() override;

 private:
  // A message box asked for by a worker thread, shown by the user-interface thread.
  struct BoxRequest {
    std::string text;
    std::string caption;
    unsigned flags = 0;
    int result = 0;
    bool done = false;
  };

  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void OnCommand(int id);
  // Shows the boxes that workers have asked for; on the user-interface thread.
  void ServeWorkerBoxes();
  int ShowBox(const std::string& text, const std::string& caption, unsigned flags);
  HWND Control(int id) const { return ::GetDlgItem(hwnd_, id); }

  std::atomic<HWND> hwnd_{nullptr};  // read by workers that post for their box
  HICON iconLarge_ = nullptr;
  HICON iconSmall_ = nullptr;
  std::thread::id uiThread_;
  std::function<void()> onInit_;
  std::function<void()> onCopy_;
  std::function<void()> onQuit_;
  bool running_ = false;  // a Copy handler runs
  int waitCursor_ = 0;

  std::mutex boxMutex_;
  std::condition_variable boxDone_;
  std::deque<BoxRequest*> boxRequests_;
};

// The message a worker posts to wake the idle dialog for its box.
inline constexpr UINT kServeBoxesMessage = WM_APP + 1;

}  // namespace qvwin
