#include "app/win32/win32_dialog.h"

#include <shlobj.h>
#include <signal.h>

#include "app/win32/user_settings.h"

#include "platform/control_escape.h"
#include "platform/interrupt.h"
#include "platform/thread.h"
#include "platform/win32/wide_text.h"
#include "upgrade/qvupgrade_dlg.h"

namespace qvwin {

using upgrade::IDC_COPY;
using upgrade::IDC_IPADDRESS;
using upgrade::IDC_PROGRESS;
using upgrade::IDC_QUIT;
using upgrade::IDC_STATUS;
using upgrade::IDC_WARNING;

namespace {
constexpr int kDialogTemplate = 102;
constexpr int kIconResource = 128;
// How long the end of the session waits for a Copy's workers to reset their data
// connections (the system allows a program a few seconds to end).
constexpr int kSessionEndBoundMs = 4000;

// A run's text as the dialog shows it: its control characters written out (a box may
// quote the instrument or its FTP server), line breaks (CR LF in the status box) kept.
std::string Shown(const std::string& text) {
  return platform::EscapeControls(text, platform::ControlEscape::kText);
}
}  // namespace

Win32Dialog::Win32Dialog() = default;

Win32Dialog::~Win32Dialog() {
  if (iconLarge_ != nullptr) ::DestroyIcon(iconLarge_);
  if (iconSmall_ != nullptr) ::DestroyIcon(iconSmall_);
}

void Win32Dialog::SetHandlers(std::function<void()> onInit, std::function<void()> onCopy,
                              std::function<void()> onQuit) {
  onInit_ = std::move(onInit);
  onCopy_ = std::move(onCopy);
  onQuit_ = std::move(onQuit);
}

INT_PTR Win32Dialog::RunModal(HINSTANCE instance, platform::UiHost* host) {
  uiThread_ = std::this_thread::get_id();
  platform::MarkUiThread();
  platform::UiHost* previous = platform::SetUiHost(host != nullptr ? host : this);
  iconLarge_ = static_cast<HICON>(::LoadImageA(instance, MAKEINTRESOURCEA(kIconResource), IMAGE_ICON,
                                               ::GetSystemMetrics(SM_CXICON),
                                               ::GetSystemMetrics(SM_CYICON), 0));
  iconSmall_ = static_cast<HICON>(::LoadImageA(instance, MAKEINTRESOURCEA(kIconResource), IMAGE_ICON,
                                               ::GetSystemMetrics(SM_CXSMICON),
                                               ::GetSystemMetrics(SM_CYSMICON), 0));
  INT_PTR result = ::DialogBoxParamA(instance, MAKEINTRESOURCEA(kDialogTemplate), nullptr,
                                     &Win32Dialog::DialogProc, reinterpret_cast<LPARAM>(this));
  // A failed transfer returns as soon as its worker has published the failure; the
  // worker then still shows its box, which this host serves while the wait repaints.
  platform::WaitForWorkers(platform::kWorkersEndBoundMs);
  platform::SetUiHost(previous);
  platform::UnmarkUiThread();
  return result;
}

INT_PTR CALLBACK Win32Dialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Win32Dialog* self;
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<Win32Dialog*>(lParam);
    self->hwnd_ = hwnd;
    ::SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
  } else {
    self = reinterpret_cast<Win32Dialog*>(::GetWindowLongPtrA(hwnd, DWLP_USER));
  }
  return self != nullptr ? self->Handle(message, wParam, lParam) : FALSE;
}

INT_PTR Win32Dialog::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      ::SendMessageA(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(iconLarge_));
      ::SendMessageA(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(iconSmall_));
      // The address control's four fields are narrow (80 units for the whole
      // control): without the edit margins "255" fits each field whole instead of
      // scrolling its first digit out of view.
      for (HWND field = ::GetWindow(Control(IDC_IPADDRESS), GW_CHILD); field != nullptr;
           field = ::GetWindow(field, GW_HWNDNEXT))
        ::SendMessageA(field, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELONG(0, 0));
      if (onInit_) onInit_();
      return TRUE;  // the focus goes to the first tab stop, the address field
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED || lParam == 0) OnCommand(LOWORD(wParam));
      return TRUE;
    case WM_CTLCOLORSTATIC:
      // The warning label alone: red text on the dialog's own background.
      if (reinterpret_cast<HWND>(lParam) == Control(IDC_WARNING)) {
        HDC dc = reinterpret_cast<HDC>(wParam);
        ::SetTextColor(dc, RGB(255, 0, 0));
        ::SetBkMode(dc, TRANSPARENT);
        return reinterpret_cast<INT_PTR>(::GetSysColorBrush(COLOR_BTNFACE));
      }
      return FALSE;
    case WM_SETCURSOR:
      if (waitCursor_ > 0) {
        ::SetCursor(::LoadCursorA(nullptr, MAKEINTRESOURCEA(32514)));  // IDC_WAIT
        ::SetWindowLongPtrA(hwnd_, DWLP_MSGRESULT, TRUE);
        return TRUE;
      }
      return FALSE;
    case WM_QUERYENDSESSION:
      // Windows is about to end the session: a Copy under way cannot finish, so it
      // stops now as on an interrupt (its data connection reset, its outcome logged
      // "interrupted") while the system asks the other programs. The session may end.
      if (running_) platform::RequestInterrupt(SIGTERM);
      ::SetWindowLongPtrA(hwnd_, DWLP_MSGRESULT, TRUE);
      return TRUE;
    case WM_ENDSESSION:
      // The process may be ended at any moment after this returns. A Copy under way
      // (this message reaches the window through its repaints) gets, within a
      // bound, the time its workers need to reset their data connections; the
      // connections are armed to reset even if the process is ended first.
      if (wParam != FALSE && running_) {
        platform::RequestInterrupt(SIGTERM);
        for (int waited = 0; platform::WorkersRunning() > 0 && waited < kSessionEndBoundMs;
             waited += 10)
          ::Sleep(10);
      }
      ::SetWindowLongPtrA(hwnd_, DWLP_MSGRESULT, 0);
      return TRUE;
    case WM_NCDESTROY:
      hwnd_ = nullptr;  // boxes from now on have no owner
      return FALSE;
    case kServeBoxesMessage:
      ServeWorkerBoxes();
      return TRUE;
    default:
      return FALSE;
  }
}

void Win32Dialog::OnCommand(int id) {
  if (running_) return;  // never re-entered (input is not dispatched during a Copy)
  switch (id) {
    case IDC_COPY:
      running_ = true;
      if (onCopy_) onCopy_();
      running_ = false;
      break;
    case IDC_QUIT:
      if (onQuit_) onQuit_();
      else EndDialog(platform::IDOK);
      break;
    case 2:  // IDCANCEL: Escape, the close box, the close command after an upgrade
      ::EndDialog(hwnd_, platform::IDCANCEL);
      break;
    default:
      break;
  }
}

bool Win32Dialog::AddressIsBlank() {
  return ::SendMessageA(Control(IDC_IPADDRESS), IPM_ISBLANK, 0, 0) != 0;
}

std::uint32_t Win32Dialog::AddressValue() {
  DWORD address = 0;
  ::SendMessageA(Control(IDC_IPADDRESS), IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address));
  return address;
}

void Win32Dialog::SetAddress(std::uint32_t address) {
  ::SendMessageA(Control(IDC_IPADDRESS), IPM_SETADDRESS, 0, static_cast<LPARAM>(address));
}

void Win32Dialog::FocusControl(int id) {
  ::SendMessageA(hwnd_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Control(id)), TRUE);
}

// The run's texts are UTF-8 and may name a file in Greek or Chinese: they reach the
// controls through the wide-character calls, whatever the PC's ANSI code page. The
// dialog itself stays the ANSI one of its template; the system's edit control keeps
// its text in UTF-16 either way.
void Win32Dialog::SetStatusText(const std::string& text) {
  ::SetWindowTextW(Control(IDC_STATUS), platform::win32::Widen(Shown(text)).c_str());
}

void Win32Dialog::AppendStatusText(const std::string& text) {
  HWND box = Control(IDC_STATUS);
  const int length = ::GetWindowTextLengthW(box);
  ::SendMessageW(box, EM_SETSEL, length, length);
  ::SendMessageW(box, EM_SCROLLCARET, 0, 0);
  const std::wstring wide = platform::win32::Widen(Shown(text));
  ::SendMessageW(box, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(wide.c_str()));
}

void Win32Dialog::SetProgressPos(int percent) {
  ::SendMessageA(Control(IDC_PROGRESS), PBM_SETPOS, static_cast<WPARAM>(percent), 0);
}

bool Win32Dialog::IsChecked(int id) { return ::IsDlgButtonChecked(hwnd_, id) == BST_CHECKED; }

void Win32Dialog::ShowControl(int id, bool visible) {
  ::ShowWindow(Control(id), visible ? SW_SHOW : SW_HIDE);
}

int Win32Dialog::DialogMessageBox(const std::string& text, const std::string& caption,
                                  unsigned flags) {
  return ShowBox(text, caption, flags);
}

void Win32Dialog::PostClose() { ::PostMessageA(hwnd_, WM_COMMAND, 2 /* IDCANCEL */, 0); }

void Win32Dialog::EndDialog(int result) { ::EndDialog(hwnd_, result); }

void Win32Dialog::RememberAddress(const std::string& dotted) {
  WriteUserSetting(kAddressValue, dotted);
}

void Win32Dialog::RememberPackageFolder(const std::string& folder) {
  WriteUserSetting(kPackageFolderValue, folder);
}

// The shell's own folder dialog (on every Windows from 2000 on, so the program still
// starts on XP): the tree of the PC's folders, in the resizable style with an edit
// field where a path can be typed or pasted. That style needs COM on this thread;
// the dialog's thread has it only for the time of the question.
std::optional<std::string> Win32Dialog::ChoosePackageFolder() {
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  BROWSEINFOW question{};
  question.hwndOwner = hwnd_;
  question.lpszTitle = L"Choose the folder that holds the package (Target and MainFrame).";
  // A new folder would hold no package: no button for one.
  question.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE | BIF_EDITBOX | BIF_NONEWFOLDERBUTTON;
  std::optional<std::string> folder;
  if (LPITEMIDLIST chosen = ::SHBrowseForFolderW(&question)) {
    wchar_t path[MAX_PATH] = {};
    if (::SHGetPathFromIDListW(chosen, path)) folder = platform::win32::Utf8(path);
    ::CoTaskMemFree(chosen);
  }
  if (SUCCEEDED(com)) ::CoUninitialize();
  return folder;
}

int Win32Dialog::ShowBox(const std::string& text, const std::string& caption, unsigned flags) {
  return ::MessageBoxW(hwnd_, platform::win32::Widen(Shown(text)).c_str(),
                       platform::win32::Widen(caption).c_str(), flags);
}

int Win32Dialog::MessageBox(const std::string& text, const std::string& caption,
                            unsigned flags) {
  if (std::this_thread::get_id() == uiThread_) return ShowBox(text, caption, flags);
  // A worker: the box is shown by the user-interface thread, and this thread waits
  // until the user has closed it.
  BoxRequest request{text, caption, flags};
  std::unique_lock<std::mutex> lock(boxMutex_);
  boxRequests_.push_back(&request);
  ::PostMessageA(hwnd_, kServeBoxesMessage, 0, 0);  // wakes the idle dialog
  boxDone_.wait(lock, [&] { return request.done; });
  return request.result;
}

void Win32Dialog::ServeWorkerBoxes() {
  for (;;) {
    BoxRequest* request;
    {
      std::lock_guard<std::mutex> lock(boxMutex_);
      if (boxRequests_.empty()) return;
      request = boxRequests_.front();
      boxRequests_.pop_front();
    }
    const int result = ShowBox(request->text, request->caption, request->flags);
    {
      std::lock_guard<std::mutex> lock(boxMutex_);
      request->result = result;
      request->done = true;
    }
    boxDone_.notify_all();
  }
}

void Win32Dialog::Beep(unsigned type) { ::MessageBeep(type); }

void Win32Dialog::BeginWaitCursor() {
  if (waitCursor_++ == 0) ::SetCursor(::LoadCursorA(nullptr, MAKEINTRESOURCEA(32514)));
}

void Win32Dialog::EndWaitCursor() {
  if (waitCursor_ > 0 && --waitCursor_ == 0)
    ::SetCursor(::LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)));  // IDC_ARROW
}

// Paints what needs painting and serves the workers' boxes; takes no input from the
// queue (clicks and keys wait there until the Copy command has returned).
void Win32Dialog::Repaint() {
  ServeWorkerBoxes();
  if (hwnd_ == nullptr) return;
  MSG message;
  // Only paint messages are taken; while looking, the system also lets the window
  // manager's expose events and other threads' sent messages through.
  while (::PeekMessageA(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE | PM_QS_PAINT))
    ::DispatchMessageA(&message);
  ::RedrawWindow(hwnd_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

}  // namespace qvwin
