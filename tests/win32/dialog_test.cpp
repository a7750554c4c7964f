// The native Windows dialog, run as the program runs it (RunProgram: template 102,
// modal, the dialog as UI host) on the test's main thread, and driven from a second
// thread the way a user would act on it, through the controls' own messages: the
// address is set with IPM_SETADDRESS and read back before any Copy, boxes are ticked
// with BM_SETCHECK, buttons pressed with BM_CLICK, texts read with WM_GETTEXT, and
// each message box is read and closed with its OK button. Nothing is typed.
//
// The driver collects what it saw; the test thread checks it once the dialog has
// ended (GoogleTest's assertions belong to the main thread here).
#include "platform/win32/windows_api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/win32/win32_dialog.h"
#include "app/win32/win32_main.h"
#include "platform/os_version.h"
#include "platform/thread.h"
#include "platform/win32/wide_text.h"
#include "tests/support/sim_fixture.h"
#include "upgrade/dialog_view.h"

namespace {

using namespace platform;
using namespace upgrade;
using testing_support::SimInstrument;
using testing_support::TempDir;

constexpr int kBoundMs = 60000;  // for a whole upgrade under wine

// Polls `done` every 20 ms until it holds or kBoundMs have passed on the clock.
bool WaitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    ::Sleep(20);
  }
  return done();
}

std::string WindowText(HWND window) {
  char buffer[4096] = {};
  ::SendMessageA(window, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer));
  return buffer;
}

std::string ClassName(HWND window) {
  char buffer[128] = {};
  ::GetClassNameA(window, buffer, sizeof buffer);
  return buffer;
}

// EnumThreadWindows' callback (a WNDENUMPROC: __stdcall on 32-bit x86, which a
// lambda does not convert to): collects the visible dialog windows.
BOOL CALLBACK CollectDialog(HWND window, LPARAM list) {
  if (ClassName(window) == "#32770" && ::IsWindowVisible(window))
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

// The top-level dialog windows ("#32770") of a thread: the main dialog and any
// message box it shows.
std::vector<HWND> ThreadDialogs(DWORD thread) {
  std::vector<HWND> found;
  ::EnumThreadWindows(thread, CollectDialog, reinterpret_cast<LPARAM>(&found));
  return found;
}

// Runs the program's dialog on this thread while `drive` runs on another, given the
// main dialog's window once it is up. The program's exit code.
int RunDriven(const std::function<void(HWND dialog, DWORD uiThread)>& drive,
              const std::optional<std::string>& package = std::nullopt) {
  const DWORD uiThread = ::GetCurrentThreadId();
  std::thread driver([&] {
    HWND dialog = nullptr;
    WaitFor([&] {
      for (HWND w : ThreadDialogs(uiThread))
        if (WindowText(w) == "QV450 Upgrade" && ::GetDlgItem(w, IDC_STATUS) != nullptr) dialog = w;
      return dialog != nullptr;
    });
    if (dialog != nullptr) drive(dialog, uiThread);
  });
  const int code = qvwin::RunProgram(::GetModuleHandleA(nullptr), package);
  driver.join();
  return code;
}

// Waits (bounded) for a message box of the dialog that has set itself up: its text
// (the static control 0xFFFF) is in place. Null when none came.
HWND NextBox(HWND dialog, DWORD uiThread) {
  HWND box = nullptr;
  WaitFor([&] {
    for (HWND w : ThreadDialogs(uiThread))
      if (w != dialog && !WindowText(::GetDlgItem(w, 0xFFFF)).empty()) box = w;
    return box != nullptr;
  });
  return box;
}

// Presses a box's OK button and waits (bounded) until the box is gone.
void PressOk(HWND box) {
  ::PostMessageA(box, WM_COMMAND, 1 /* IDOK */, 0);
  WaitFor([&] { return !::IsWindow(box); });
}

// Waits for a message box of the dialog, reads it and presses its OK button. "" when
// none came.
std::string CloseNextBox(HWND dialog, DWORD uiThread) {
  HWND box = NextBox(dialog, uiThread);
  if (box == nullptr) return "";
  const std::string seen = WindowText(box) + ": " + WindowText(::GetDlgItem(box, 0xFFFF));
  PressOk(box);
  return seen;
}

// Whether the dialog is still open once it has handled every message posted to it so
// far (a close that a handler posted included). The thread's posted messages are
// handled in the order they were posted, so a position posted to the dialog's own
// progress bar, read back, marks the point: the dialog is either gone by then or
// stays open. Only for the end of a test: the progress bar keeps the marker.
bool OpenOnceSettled(HWND dialog) {
  if (!::IsWindow(dialog)) return false;
  HWND progress = ::GetDlgItem(dialog, IDC_PROGRESS);
  const LRESULT marker = ::SendMessageA(progress, PBM_GETPOS, 0, 0) == 57 ? 58 : 57;
  ::PostMessageA(progress, PBM_SETPOS, static_cast<WPARAM>(marker), 0);
  const bool settled = WaitFor(
      [&] { return !::IsWindow(dialog) || ::SendMessageA(progress, PBM_GETPOS, 0, 0) == marker; });
  return settled && ::IsWindow(dialog) && ::IsWindowVisible(dialog);
}

// The face a control draws its text in.
std::string FaceName(HWND control) {
  HDC dc = ::GetDC(control);
  HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageA(control, WM_GETFONT, 0, 0)));
  char face[LF_FACESIZE] = {};
  ::GetTextFaceA(dc, sizeof face, face);
  TEXTMETRICA metrics{};
  ::GetTextMetricsA(dc, &metrics);
  ::SelectObject(dc, old);
  ::ReleaseDC(control, dc);
  return std::string(face) + " " + std::to_string(metrics.tmHeight) + "px";
}

// The width and height a text needs in a control's own font.
SIZE TextExtent(HWND control, const std::string& text) {
  HDC dc = ::GetDC(control);
  HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageA(control, WM_GETFONT, 0, 0)));
  SIZE size{};
  ::GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
  ::SelectObject(dc, old);
  ::ReleaseDC(control, dc);
  return size;
}

struct Fit {
  std::string what;
  long needed;
  long available;
};

// The DPI the system gives this program (the screen's, as the manifest declares the
// program DPI-aware).
int ScreenDpi() {
  HDC screen = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
  ::ReleaseDC(nullptr, screen);
  return dpi;
}

// Set by UnclippedAtEveryDpi for the copy of this program it starts: the DPI that copy
// must have been given.
constexpr char kExpectedDpiVariable[] = "QV_DIALOG_TEST_DPI";

// Every text of the template fits its control in the font the dialog really got
// (the face of the resource, or whatever the system put in its place).
TEST(Win32Dialog, OpensWithTemplate102UnclippedAndEnterQuits) {
  std::string caption;
  std::vector<std::string> missing;
  std::vector<Fit> fits;
  bool focusInAddress = false;
  const int code = RunDriven([&](HWND dialog, DWORD) {
    caption = WindowText(dialog);
    for (int id : {IDC_QUIT, IDC_COPY, IDC_IPADDRESS, IDC_PROGRESS, IDC_STATUS, IDC_WARNING,
                   IDC_KMR5, IDC_KNR5, IDC_KNXR5, IDC_PNR5, IDC_LR5, IDC_PNXR5, IDC_PQ8R5})
      if (::GetDlgItem(dialog, id) == nullptr) missing.push_back(std::to_string(id));
    const int checkMark = ::GetSystemMetrics(SM_CXMENUCHECK) + 4;  // box and gap
    // Every control with a text of its own: labels, group boxes, buttons, check boxes.
    for (HWND control = ::GetWindow(dialog, GW_CHILD); control != nullptr;
         control = ::GetWindow(control, GW_HWNDNEXT)) {
      const std::string text = WindowText(control);
      if (text.empty() || ClassName(control) == "Edit" || ClassName(control) == WC_IPADDRESSA)
        continue;
      RECT client;
      ::GetClientRect(control, &client);
      const SIZE size = TextExtent(control, text);
      const LONG style = ::GetWindowLongA(control, GWL_STYLE) & BS_TYPEMASK;
      const bool button = ClassName(control) == "Button";
      const bool box = button && style == BS_AUTOCHECKBOX;
      const bool group = button && style == BS_GROUPBOX;  // the caption sits inset
      fits.push_back({text + " width (" + FaceName(control) + ")",
                      size.cx + (box ? checkMark : 0) + (group ? 8 : 0), client.right});
      fits.push_back({text + " height", size.cy, client.bottom});
    }
    // The address control's four fields: each must show "255" whole.
    HWND address = ::GetDlgItem(dialog, IDC_IPADDRESS);
    for (HWND field = ::GetWindow(address, GW_CHILD); field != nullptr;
         field = ::GetWindow(field, GW_HWNDNEXT)) {
      RECT client;
      ::SendMessageA(field, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&client));
      fits.push_back({"address field", TextExtent(field, "255").cx, client.right - client.left});
    }
    // The first tab stop, where the dialog puts the focus when it opens, is the
    // address control (the focus itself goes to whichever window X activates; tests
    // run side by side on one screen).
    HWND first = ::GetNextDlgTabItem(dialog, nullptr, FALSE);
    focusInAddress = first == address || ::GetParent(first) == address;
    // Enter in the address field: the default button, Quit.
    HWND field = ::GetWindow(address, GW_CHILD);
    ::SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(field), TRUE);
    ::PostMessageA(field, WM_KEYDOWN, VK_RETURN, 0);
    ::PostMessageA(field, WM_KEYUP, VK_RETURN, 0);
  });
  EXPECT_EQ(code, 0);
  const int dpi = ScreenDpi();
  if (!fits.empty()) std::cout << "measured at " << dpi << " DPI in " << fits.front().what << "\n";
  if (const char* expected = std::getenv(kExpectedDpiVariable)) {
    EXPECT_EQ(dpi, std::atoi(expected)) << "the DPI set for this copy was not applied";
  }
  EXPECT_EQ(caption, "QV450 Upgrade");
  EXPECT_TRUE(missing.empty()) << "missing controls: " << testing::PrintToString(missing);
  EXPECT_TRUE(focusInAddress) << "the first tab stop is the address field";
  EXPECT_EQ(fits.size(), 2u * 13 + 4);  // 13 texts, 4 address fields
  for (const Fit& f : fits)
    EXPECT_LE(f.needed, f.available) << f.what << " is clipped: needs " << f.needed << " pixels";
}

// The same measurement at 100 %, 125 %, 150 % and 200 %: the system DPI (the
// user's LogPixels) is read when a program starts, so each is measured by a copy of
// this program started after the value is set. The value is put back afterwards.
TEST(Win32Dialog, UnclippedAtEveryDpi) {
  if (std::getenv(kExpectedDpiVariable) != nullptr) GTEST_SKIP() << "a measuring copy";
  constexpr char kDesktop[] = "Control Panel\\Desktop";
  HKEY desktop = nullptr;
  ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, kDesktop, 0, nullptr, 0, KEY_READ | KEY_WRITE,
                              nullptr, &desktop, nullptr),
            ERROR_SUCCESS);
  DWORD before = 0, size = sizeof before, type = 0;
  const bool hadValue = ::RegQueryValueExA(desktop, "LogPixels", nullptr, &type,
                                           reinterpret_cast<BYTE*>(&before), &size) == ERROR_SUCCESS &&
                        type == REG_DWORD;
  char program[MAX_PATH] = {};
  ::GetModuleFileNameA(nullptr, program, MAX_PATH);
  std::string command = std::string("\"") + program +
                        "\" --gtest_filter=Win32Dialog.OpensWithTemplate102UnclippedAndEnterQuits";
  for (DWORD dpi : {96u, 120u, 144u, 192u}) {
    SCOPED_TRACE(std::to_string(dpi) + " DPI");
    ASSERT_EQ(::RegSetValueExA(desktop, "LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi),
                               sizeof dpi),
              ERROR_SUCCESS);
    ::SetEnvironmentVariableA(kExpectedDpiVariable, std::to_string(dpi).c_str());
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    const bool started = ::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                          nullptr, &startup, &child) != FALSE;
    ::SetEnvironmentVariableA(kExpectedDpiVariable, nullptr);
    EXPECT_TRUE(started) << ::GetLastError();
    if (!started) continue;
    DWORD exitCode = 1;
    if (::WaitForSingleObject(child.hProcess, kBoundMs) != WAIT_OBJECT_0) {
      ::TerminateProcess(child.hProcess, 1);
      ADD_FAILURE() << "the measuring copy did not end";
    }
    ::GetExitCodeProcess(child.hProcess, &exitCode);
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
    EXPECT_EQ(exitCode, 0u) << "a text is clipped, or the DPI was not applied (see above)";
  }
  if (hadValue)
    ::RegSetValueExA(desktop, "LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&before),
                     sizeof before);
  else
    ::RegDeleteValueA(desktop, "LogPixels");
  ::RegCloseKey(desktop);
}

// Fills the dialog for a run: the address set and read back, KMR5 ticked.
struct Prepared {
  std::uint32_t addressReadBack = 0;
  std::string addressText;
};

Prepared SetAddressAndTickKmr5(HWND dialog, const std::string& address) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  std::sscanf(address.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
  HWND ip = ::GetDlgItem(dialog, IDC_IPADDRESS);
  ::SendMessageA(ip, IPM_SETADDRESS, 0, MAKEIPADDRESS(a, b, c, d));
  Prepared p;
  DWORD value = 0;
  ::SendMessageA(ip, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&value));
  p.addressReadBack = value;
  p.addressText = WindowText(ip);
  ::SendMessageA(::GetDlgItem(dialog, IDC_KMR5), BM_SETCHECK, BST_CHECKED, 0);
  return p;
}

std::uint32_t Dotted(const std::string& address) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  std::sscanf(address.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
  return (a << 24) | (b << 16) | (c << 8) | d;
}

class Win32DialogRun : public testing::Test {
 protected:
  void SetUp() override { platform::SetReportedMajorVersion(10); }  // the block path
  void TearDown() override { platform::SetReportedMajorVersion(kDefaultMajorVersion); }
};

TEST_F(Win32DialogRun, WholeUpgradeDrivenThroughTheControls) {
  SimInstrument sim;
  std::filesystem::create_directories(sim.drive() + "/SYSTEM");
  TempDir package;
  const std::string signal = std::string(70000, 'S') + "end";
  package.Write("Target/KMR5/SIGNAL/A.SIG", signal);
  package.Write("Target/KNR5/SIGNAL/B.SIG", "not ticked");
  package.Write("MainFrame/QV450.BIN", std::string(300000, 'Q'));

  Prepared prepared;
  std::string box;
  std::string status;
  bool warningHidden = false;
  int progress = -1;
  const int code = RunDriven(
      [&](HWND dialog, DWORD uiThread) {
        prepared = SetAddressAndTickKmr5(dialog, sim.address());
        if (prepared.addressReadBack != Dotted(sim.address())) {  // never Copy elsewhere
          ::PostMessageA(::GetDlgItem(dialog, IDC_QUIT), BM_CLICK, 0, 0);
          return;
        }
        ::PostMessageA(::GetDlgItem(dialog, IDC_COPY), BM_CLICK, 0, 0);
        // The run ends with its information box; the dialog's state is read while it
        // is open, then the box is closed and the dialog closes itself.
        WaitFor([&] { return ThreadDialogs(uiThread).size() >= 2; });
        status = WindowText(::GetDlgItem(dialog, IDC_STATUS));
        warningHidden = !::IsWindowVisible(::GetDlgItem(dialog, IDC_WARNING));
        progress = static_cast<int>(::SendMessageA(::GetDlgItem(dialog, IDC_PROGRESS), PBM_GETPOS, 0, 0));
        box = CloseNextBox(dialog, uiThread);
      },
      package.path());

  EXPECT_EQ(code, 0);
  EXPECT_EQ(prepared.addressText, sim.address());
  ASSERT_EQ(prepared.addressReadBack, Dotted(sim.address()));
  EXPECT_EQ(box, "QV450 Upgrade: Copy successfully completed !\n\nPlease reboot the QV.");
  EXPECT_EQ(status,
            "Connecting to QV (" + sim.address() + ") .....\r\n"
            "Copying ALL modules ...\r\n"
            "******  KMR5  ******\r\n******  SIGNAL  ******\r\nCopying... A.SIG\r\n"
            "******  KNR5  ******\r\n"
            "Copying System files ...\r\nCopying... QV450.BIN\r\nCopy completed!\r\n");
  EXPECT_TRUE(warningHidden);
  EXPECT_EQ(progress, 100);
  EXPECT_EQ(testing_support::ReadFile(sim.OnDrive("KMR5/SIGNAL/A.SIG")), signal);
  EXPECT_EQ(testing_support::ReadFile(sim.OnDrive("SYSTEM/QV450.BIN")), std::string(300000, 'Q'));
  EXPECT_FALSE(std::filesystem::exists(sim.OnDrive("KNR5/SIGNAL/B.SIG")));
}

TEST_F(Win32DialogRun, RefusedCheckLeavesTheDialogOpenUntilQuit) {
  sim::Options options;
  options.idn = "ZEMI/KORVALDEN,QV460,1,5.6";
  SimInstrument sim(options);
  TempDir package;
  package.Write("Target/KMR5/A.SIG", "never");

  Prepared prepared;
  std::string box;
  bool stillOpen = false;
  const int code = RunDriven(
      [&](HWND dialog, DWORD uiThread) {
        prepared = SetAddressAndTickKmr5(dialog, sim.address());
        if (prepared.addressReadBack == Dotted(sim.address()))
          ::PostMessageA(::GetDlgItem(dialog, IDC_COPY), BM_CLICK, 0, 0);
        box = CloseNextBox(dialog, uiThread);
        stillOpen = OpenOnceSettled(dialog);
        ::PostMessageA(::GetDlgItem(dialog, IDC_QUIT), BM_CLICK, 0, 0);
      },
      package.path());

  EXPECT_EQ(code, 0);
  ASSERT_EQ(prepared.addressReadBack, Dotted(sim.address()));
  EXPECT_EQ(box, "QV450 Upgrade: This instrument is not a QV450\n\nCan not continue.");
  EXPECT_TRUE(stillOpen);
  EXPECT_TRUE(std::filesystem::is_empty(sim.drive()));
}

// A package under a folder named in Greek and Chinese (a user's profile folder on a
// Western PC, whose ANSI code page has neither) is found and walked, and a file whose
// own name cannot be sent is refused before anything is written, in a box that shows
// the name as the engineer wrote it: the dialog hands its texts to the system as
// UTF-16, so the box reads the same whatever the PC's code page.
TEST_F(Win32DialogRun, NameBeyondTheCodePageIsShownWholeAndNothingIsWritten) {
  SimInstrument sim;
  TempDir root;
  const std::string folder = "\xce\xa0\xce\xb1\xce\xba\xce\xad\xcf\x84\xce\xbf_\xe5\x8d\x87\xe7\xba\xa7";  // Πακέτο_升级
  const std::string file = "\xce\xa3\xce\x97\xce\x9c\xce\x91.SIG";  // ΣΗΜΑ.SIG
  root.Write(folder + "/Target/KMR5/SIGNAL/A.SIG", "fine");
  root.Write(folder + "/Target/KMR5/SIGNAL/" + file, "refused");
  root.Write(folder + "/MainFrame/QV450.BIN", "fine");
  const std::string package = root.path() + "\\" + folder;

  Prepared prepared;
  std::wstring box;
  const int code = RunDriven(
      [&](HWND dialog, DWORD uiThread) {
        prepared = SetAddressAndTickKmr5(dialog, sim.address());
        if (prepared.addressReadBack == Dotted(sim.address()))
          ::PostMessageA(::GetDlgItem(dialog, IDC_COPY), BM_CLICK, 0, 0);
        if (HWND shown = NextBox(dialog, uiThread)) {
          wchar_t text[1024] = {};
          ::GetWindowTextW(::GetDlgItem(shown, 0xFFFF), text, 1024);
          box = text;
          PressOk(shown);
        }
        ::PostMessageA(::GetDlgItem(dialog, IDC_QUIT), BM_CLICK, 0, 0);
      },
      package);

  EXPECT_EQ(code, 0);
  ASSERT_EQ(prepared.addressReadBack, Dotted(sim.address()));
  const std::string shown = platform::win32::Utf8(box);
  EXPECT_NE(shown.find("Can not copy \"" + package + "\\Target\\KMR5\\SIGNAL\\" + file + "\"."),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("outside this PC's ANSI code page"), std::string::npos) << shown;
  EXPECT_TRUE(std::filesystem::is_empty(sim.drive()));
}

}  // namespace
