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

#include <oleacc.h>
#include <shlobj.h>

#include "app/dialog_options.h"
#include "app/win32/user_settings.h"
#include "app/win32/win32_dialog.h"
#include "app/win32/win32_main.h"
#include "platform/files.h"
#include "platform/os_version.h"
#include "platform/thread.h"
#include "platform/win32/wide_text.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/wine.h"
#include "upgrade/dialog_view.h"
#include "upgrade/package_plan.h"
#include "upgrade/upgrade_text.h"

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


// A value of the program's registry key (app/win32/user_settings.h) as a test sets
// it: a string, another type, or none.
struct StoredValue {
  DWORD type = REG_NONE;  // REG_NONE: no value
  std::string text;       // REG_SZ
};

void Store(const char* name, const StoredValue& value) {
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, qvwin::kSettingsKey, 0, nullptr, 0,
                              KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::wstring wideName = platform::win32::Widen(name);
  if (value.type == REG_SZ) {
    const std::wstring text = platform::win32::Widen(value.text);
    ::RegSetValueExW(key, wideName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  } else if (value.type == REG_DWORD) {
    const DWORD number = 0x7F00004D;  // 127.0.0.77 as one number: not how it is kept
    ::RegSetValueExW(key, wideName.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                     sizeof number);
  } else {
    ::RegDeleteValueW(key, wideName.c_str());
  }
  ::RegCloseKey(key);
}

// The user's remembered address and package folder are put aside for the suite and
// given back after it: each test starts with none (under wine the prefix is the
// run's own anyway; on a Windows PC they are the tester's).
class KeptUserSettings : public testing::Environment {
 public:
  void SetUp() override {
    for (const char* name : {qvwin::kAddressValue, qvwin::kPackageFolderValue})
      kept_.push_back(qvwin::ReadUserSetting(name));
  }
  void TearDown() override {
    int i = 0;
    for (const char* name : {qvwin::kAddressValue, qvwin::kPackageFolderValue}) {
      const std::optional<std::string>& was = kept_[i++];
      Store(name, was ? StoredValue{REG_SZ, *was} : StoredValue{REG_NONE, ""});
    }
  }

 private:
  std::vector<std::optional<std::string>> kept_;
};
testing::Environment* const kKeptUserSettings = testing::AddGlobalTestEnvironment(new KeptUserSettings);

// Each test starts with nothing remembered.
void ForgetUserSettings() {
  Store(qvwin::kAddressValue, {REG_NONE, ""});
  Store(qvwin::kPackageFolderValue, {REG_NONE, ""});
}

// Runs the program as WinMain does, with `arguments` after the program's name, on
// this thread while `drive` runs on another, given the main dialog's window once it
// is up. The program's exit code.
int RunDriven(const std::function<void(HWND dialog, DWORD uiThread)>& drive,
              const std::vector<std::string>& arguments = {}) {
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
  std::vector<const char*> argv{"QVUpgrade"};
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  const int code = qvwin::ProgramMain(::GetModuleHandleA(nullptr), static_cast<int>(argv.size()), argv.data());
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
  void SetUp() override {
    ForgetUserSettings();
    platform::SetReportedMajorVersion(10);  // the block path
  }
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
      {"--package", package.path()});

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
      {"--package", package.path()});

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
      {"--package", package});

  EXPECT_EQ(code, 0);
  ASSERT_EQ(prepared.addressReadBack, Dotted(sim.address()));
  const std::string shown = platform::win32::Utf8(box);
  EXPECT_NE(shown.find("Can not copy \"" + package + "\\Target\\KMR5\\SIGNAL\\" + file + "\"."),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("outside this PC's ANSI code page"), std::string::npos) << shown;
  EXPECT_TRUE(std::filesystem::is_empty(sim.drive()));
}

// What the address control holds: "" when blank, else the dotted address.
std::string AddressShown(HWND dialog) {
  HWND ip = ::GetDlgItem(dialog, IDC_IPADDRESS);
  if (::SendMessageA(ip, IPM_ISBLANK, 0, 0) != 0) return "";
  DWORD value = 0;
  ::SendMessageA(ip, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&value));
  return std::to_string(FIRST_IPADDRESS(value)) + "." + std::to_string(SECOND_IPADDRESS(value)) + "." +
         std::to_string(THIRD_IPADDRESS(value)) + "." + std::to_string(FOURTH_IPADDRESS(value));
}

// The address the dialog opens with, read from the control before anything else
// happens, then Quit: --ip, else a remembered valid address, else none.
TEST(Win32DialogStart, OpensWithTheAddressOfIpElseTheRememberedOne) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    DWORD storedType;  // REG_NONE: nothing stored
    const char* stored;
    const char* shown;
  };
  const Case cases[] = {
      {"nothing", {}, REG_NONE, "", ""},
      {"--ip", {"--ip", "127.0.0.77"}, REG_NONE, "", "127.0.0.77"},
      {"--ip=", {"--ip=10.20.30.40"}, REG_NONE, "", "10.20.30.40"},
      {"remembered", {}, REG_SZ, "127.0.0.78", "127.0.0.78"},
      {"--ip over remembered", {"--ip", "127.0.0.77"}, REG_SZ, "127.0.0.78", "127.0.0.77"},
      {"remembered, out of range", {}, REG_SZ, "300.1.2.3", ""},
      {"remembered, three fields", {}, REG_SZ, "127.0.0", ""},
      {"remembered, a name", {}, REG_SZ, "bench-7", ""},
      {"remembered, empty", {}, REG_SZ, "", ""},
      {"remembered, not a string", {}, REG_DWORD, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ForgetUserSettings();
    Store(qvwin::kAddressValue, {c.storedType, c.stored});
    std::string shown = "(no dialog)";
    const int code = RunDriven(
        [&](HWND dialog, DWORD) {
          shown = AddressShown(dialog);
          ::PostMessageA(::GetDlgItem(dialog, IDC_QUIT), BM_CLICK, 0, 0);
        },
        c.arguments);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(shown, c.shown);
  }
  ForgetUserSettings();
}

// The program run on its own (QVUpgrade.exe beside this test) for what it tells
// before any dialog: --help and --version exit 0, a usage error exits 2. With
// standard output and error redirected (as a script runs it) the text goes there;
// with neither (as a desktop shortcut starts it) into a box captioned with the
// program's name, which is read and closed here.
struct ProgramOutcome {
  DWORD exitCode = 0xFFFFFFFF;
  std::string out, err, boxCaption, box;
};

// Reads a pipe until its writers are gone.
std::string ReadAll(HANDLE pipe) {
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  return text;
}

struct ProcessBox {
  DWORD process;
  HWND box;
};

BOOL CALLBACK FindProcessBox(HWND window, LPARAM found) {
  auto* wanted = reinterpret_cast<ProcessBox*>(found);
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  if (process == wanted->process && ClassName(window) == "#32770" && ::IsWindowVisible(window) &&
      !WindowText(::GetDlgItem(window, 0xFFFF)).empty())
    wanted->box = window;
  return TRUE;
}

ProgramOutcome RunProgramExe(const std::vector<std::string>& arguments, bool redirected) {
  ProgramOutcome outcome;
  const std::string program = platform::FolderOf(platform::ExecutablePath()) + "\\QVUpgrade.exe";
  std::string command = "\"" + program + "\"";
  for (const std::string& a : arguments) command += " " + a;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;  // none at all unless redirected
  if (redirected) {
    ::CreatePipe(&outRead, &outWrite, &inherit, 0);
    ::CreatePipe(&errRead, &errWrite, &inherit, 0);
    ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
  }
  PROCESS_INFORMATION child{};
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &child)) {
    ADD_FAILURE() << "could not start " << program << ": " << ::GetLastError();
    return outcome;
  }
  if (redirected) {
    ::CloseHandle(outWrite);
    ::CloseHandle(errWrite);
    outcome.out = ReadAll(outRead);
    outcome.err = ReadAll(errRead);
    ::CloseHandle(outRead);
    ::CloseHandle(errRead);
  } else {
    ProcessBox found{child.dwProcessId, nullptr};
    WaitFor([&] {
      ::EnumWindows(FindProcessBox, reinterpret_cast<LPARAM>(&found));
      return found.box != nullptr || ::WaitForSingleObject(child.hProcess, 0) == WAIT_OBJECT_0;
    });
    if (found.box != nullptr) {
      outcome.boxCaption = WindowText(found.box);
      outcome.box = WindowText(::GetDlgItem(found.box, 0xFFFF));
      ::PostMessageA(found.box, WM_COMMAND, IDOK, 0);
    }
  }
  if (::WaitForSingleObject(child.hProcess, kBoundMs) != WAIT_OBJECT_0) {
    ::TerminateProcess(child.hProcess, 1);
    ADD_FAILURE() << "QVUpgrade.exe did not end";
  }
  ::GetExitCodeProcess(child.hProcess, &outcome.exitCode);
  ::CloseHandle(child.hThread);
  ::CloseHandle(child.hProcess);
  return outcome;
}

// What ParseDialogOptions makes of the arguments as a usage error; "" when none.
std::string UsageError(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv{"QVUpgrade"};
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  std::string error;
  if (app::ParseDialogOptions(static_cast<int>(argv.size()), argv.data(), false, error)) return "";
  return app::DialogUsageErrorText(error);
}

TEST(Win32DialogStart, HelpVersionAndUsageErrorsAreToldWithoutTheDialog) {
  struct Case {
    std::vector<std::string> arguments;
    DWORD exitCode;
    std::string text;  // on standard output for exit 0, standard error for exit 2
  };
  const std::vector<Case> cases = {
      {{"--help"}, 0, app::DialogUsageText()},
      {{"--version"}, 0, app::DialogVersionText()},
      {{"--ip", "300.1.2.3"}, 2, UsageError({"--ip", "300.1.2.3"})},
      {{"--ip", "bench-7"}, 2, UsageError({"--ip", "bench-7"})},
      {{"--ip"}, 2, UsageError({"--ip"})},
      {{"-style", "fusion"}, 2, UsageError({"-style", "fusion"})},  // a toolkit's: not here
  };
  for (const Case& c : cases) {
    for (bool redirected : {true, false}) {
      SCOPED_TRACE(testing::PrintToString(c.arguments) + (redirected ? " redirected" : " in a box"));
      ASSERT_FALSE(c.text.empty());
      const ProgramOutcome run = RunProgramExe(c.arguments, redirected);
      EXPECT_EQ(run.exitCode, c.exitCode);
      if (redirected) {
        EXPECT_EQ(c.exitCode == 0 ? run.out : run.err, c.text);
        EXPECT_EQ(c.exitCode == 0 ? run.err : run.out, "");
      } else {
        EXPECT_EQ(run.boxCaption, "QVUpgrade");
        EXPECT_EQ(run.box, c.text);
      }
    }
  }
}

// The name that the system's accessibility layer (oleacc) gives a control, asked as a
// screen reader asks: from another thread, through COM. "(none)" when it has none.
std::string AccessibleName(HWND control) {
  IAccessible* accessible = nullptr;
  // __uuidof: the IID_IAccessible of mingw-w64's import libraries is not this
  // interface's, and oleacc answers E_NOINTERFACE to it.
  if (::AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                   reinterpret_cast<void**>(&accessible)) != S_OK ||
      accessible == nullptr)
    return "(no object)";
  VARIANT self;
  ::VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR text = nullptr;
  std::string name = "(none)";
  if (accessible->get_accName(self, &text) == S_OK && text != nullptr) name = platform::win32::Utf8(text);
  if (text != nullptr) ::SysFreeString(text);
  accessible->Release();
  return name;
}

// The controls as a screen reader finds them. A Win32 dialog names a control that has
// no text of its own after the label just before it in the dialog's order (the order
// of the template, which is also the tab order): the address control after "IP
// Address:", the status box after its group box "Status". Buttons and check boxes
// are named by their own texts. The progress bar has no label in the template.
TEST(Win32Dialog, EveryLabelStandsJustBeforeItsControlAndNamesIt) {
  struct Label {
    int id;
    const char* labelClass;
    const char* label;
  };
  const Label labels[] = {{IDC_IPADDRESS, "Static", "IP Address:"}, {IDC_STATUS, "Button", "Status"}};
  // The names a screen reader is given (leading and trailing blanks and a colon aside).
  // Wine's oleacc names the address control by its text, the address, instead of by
  // its label (docs/decisions/0051-wine-differences.md).
  const bool wine = testing_support::RunningUnderWine();
  struct Name {
    int id;
    std::string name;
  };
  const Name names[] = {{IDC_IPADDRESS, wine ? "0.0.0.0" : "IP Address"},
                        {IDC_COPY, "Copy"},
                        {IDC_QUIT, "Quit"},
                        {IDC_KMR5, "KMR5"},
                        {IDC_PQ8R5, "PQ8R5"}};
  std::vector<std::string> before, named;
  std::string statusName;
  const int code = RunDriven([&](HWND dialog, DWORD) {
    for (const Label& l : labels) {
      HWND previous = ::GetWindow(::GetDlgItem(dialog, l.id), GW_HWNDPREV);
      before.push_back(previous == nullptr ? "(none)"
                                           : ClassName(previous) + " \"" + WindowText(previous) + "\"");
    }
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    for (const Name& n : names) {
      std::string name = AccessibleName(::GetDlgItem(dialog, n.id));
      const size_t first = name.find_first_not_of(' ');
      name = first == std::string::npos ? "" : name.substr(first);
      while (!name.empty() && (name.back() == ' ' || name.back() == ':')) name.pop_back();
      named.push_back(name);
    }
    statusName = AccessibleName(::GetDlgItem(dialog, IDC_STATUS));
    ::CoUninitialize();
    ::PostMessageA(::GetDlgItem(dialog, IDC_QUIT), BM_CLICK, 0, 0);
  });
  EXPECT_EQ(code, 0);
  ASSERT_EQ(before.size(), std::size(labels));
  for (size_t i = 0; i < before.size(); ++i)
    EXPECT_EQ(before[i], std::string(labels[i].labelClass) + " \"" + labels[i].label + "\"");
  ASSERT_EQ(named.size(), std::size(names));
  for (size_t i = 0; i < named.size(); ++i) EXPECT_EQ(named[i], names[i].name);
  // Which label the status box gets depends on whether the system takes a group box
  // as one: recorded, not held.
  std::cout << "the status box is named \"" << statusName << "\"\n";
}

// A Copy remembers the address it took; the next start without --ip opens with it.
TEST_F(Win32DialogRun, CopyRemembersTheAddressForTheNextStart) {
  SimInstrument sim;
  TempDir package;
  package.Write("Target/KMR5/SIGNAL/A.SIG", "signal");
  Store(qvwin::kAddressValue, {REG_SZ, "127.0.0.78"});  // an older one, replaced

  std::string shownFirst, box;
  const int code = RunDriven(
      [&](HWND dialog, DWORD uiThread) {
        shownFirst = AddressShown(dialog);
        ::SendMessageA(::GetDlgItem(dialog, IDC_KMR5), BM_SETCHECK, BST_CHECKED, 0);
        if (shownFirst == sim.address()) ::PostMessageA(::GetDlgItem(dialog, IDC_COPY), BM_CLICK, 0, 0);
        else ::PostMessageA(::GetDlgItem(dialog, IDC_QUIT), BM_CLICK, 0, 0);
        box = CloseNextBox(dialog, uiThread);
      },
      {"--ip", sim.address(), "--package", package.path()});
  EXPECT_EQ(code, 0);
  ASSERT_EQ(shownFirst, sim.address());
  EXPECT_EQ(box, "QV450 Upgrade: Copy successfully completed !\n\nPlease reboot the QV.");
  EXPECT_EQ(testing_support::ReadFile(sim.OnDrive("KMR5/SIGNAL/A.SIG")), "signal");
  EXPECT_EQ(qvwin::ReadUserSetting(qvwin::kAddressValue), sim.address());

  std::string shownNext;
  RunDriven([&](HWND dialog, DWORD) {
    shownNext = AddressShown(dialog);
    ::PostMessageA(::GetDlgItem(dialog, IDC_QUIT), BM_CLICK, 0, 0);
  });
  EXPECT_EQ(shownNext, sim.address());
}

// The shell's folder dialog of this dialog's thread (a "#32770" window holding the
// folder tree), once it is up; null when none came.
BOOL CALLBACK FindTree(HWND window, LPARAM found) {
  if (ClassName(window) == "SysTreeView32") {
    *reinterpret_cast<bool*>(found) = true;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK FindEdit(HWND window, LPARAM found) {
  if (ClassName(window) == "Edit") {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

// Points the chooser at `folder` with BFFM_SETSELECTIONW, the message a program uses
// to open it at a folder, until (bounded) its edit field shows the folder's name:
// the chooser fills its tree after it shows, and a selection made before may be
// lost (under wine it then stays on the desktop).
bool SelectInChooser(HWND chooser, const std::string& folder) {
  const std::string name = folder.substr(folder.find_last_of("\\/") + 1);
  const std::wstring path = platform::win32::Widen(folder);
  HWND edit = nullptr;
  ::EnumChildWindows(chooser, FindEdit, reinterpret_cast<LPARAM>(&edit));
  return edit != nullptr && WaitFor([&] {
           ::SendMessageW(chooser, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(path.c_str()));
           return WindowText(edit) == name;
         });
}

HWND NextChooser(HWND dialog, DWORD uiThread) {
  HWND chooser = nullptr;
  WaitFor([&] {
    for (HWND w : ThreadDialogs(uiThread)) {
      bool tree = false;
      if (w != dialog) ::EnumChildWindows(w, FindTree, reinterpret_cast<LPARAM>(&tree));
      if (tree) chooser = w;
    }
    return chooser != nullptr;
  });
  return chooser;
}

// Copy with no package anywhere asks for the folder. The chooser is answered as a
// user would, through its own messages: Cancel, or a folder selected with
// BFFM_SETSELECTION (the message a program uses to point it at a folder) and OK.
// Under wine the chooser is wine's own dialog with the same messages; its tree
// holds the wine prefix's drives.
TEST_F(Win32DialogRun, CopyWithoutAPackageAsksForTheFolder) {
  SimInstrument sim;
  TempDir places;
  const std::string empty = places.MakeDir("Empty");
  places.Write("Release/Target/KMR5/SIGNAL/A.SIG", "chosen");
  const std::string releaseFolder = places.path() + "\\Release";
  const std::string programFolder = platform::FolderOf(platform::ExecutablePath());
  ASSERT_FALSE(upgrade::HoldsPackageFolders(programFolder)) << "a package beside the test program";

  // Cancel gives the refusal of a Copy without a package: it names where the run
  // looked, the program's folder, which holds neither Target nor MainFrame.
  const std::string refusal = "QV450 Upgrade: " + upgrade::NoPackageFoldersMessage(programFolder);
  const std::string notAPackage = "QV450 Upgrade: " + upgrade::NotAPackageMessage(empty);
  const std::string copied = "QV450 Upgrade: Copy successfully completed !\n\nPlease reboot the QV.";
  struct Case {
    const char* what;
    std::vector<std::string> answers;  // folders chosen in turn; "" for Cancel
    std::vector<std::string> boxes;    // the boxes seen, in order
    bool copied;
  };
  const Case cases[] = {
      {"Cancel", {""}, {refusal}, false},
      {"a folder without the package, then Cancel", {empty, ""}, {notAPackage, refusal}, false},
      {"the release", {releaseFolder}, {copied}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ForgetUserSettings();
    std::vector<std::string> boxes;
    int choosers = 0;
    const int code = RunDriven([&](HWND dialog, DWORD uiThread) {
      const Prepared prepared = SetAddressAndTickKmr5(dialog, sim.address());
      if (prepared.addressReadBack != Dotted(sim.address())) {
        ::PostMessageA(::GetDlgItem(dialog, IDC_QUIT), BM_CLICK, 0, 0);
        return;
      }
      ::PostMessageA(::GetDlgItem(dialog, IDC_COPY), BM_CLICK, 0, 0);
      for (const std::string& answer : c.answers) {
        HWND chooser = NextChooser(dialog, uiThread);
        if (chooser == nullptr) break;
        ++choosers;
        if (answer.empty()) {
          ::PostMessageA(chooser, WM_COMMAND, IDCANCEL, 0);
        } else if (SelectInChooser(chooser, answer)) {
          ::PostMessageA(chooser, WM_COMMAND, IDOK, 0);
        } else {
          ::PostMessageA(chooser, WM_COMMAND, IDCANCEL, 0);
        }
        WaitFor([&] { return !::IsWindow(chooser); });
        if (&answer != &c.answers.back()) boxes.push_back(CloseNextBox(dialog, uiThread));  // the reason
      }
      boxes.push_back(CloseNextBox(dialog, uiThread));
      if (OpenOnceSettled(dialog)) ::PostMessageA(::GetDlgItem(dialog, IDC_QUIT), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(choosers, static_cast<int>(c.answers.size()));
    EXPECT_EQ(boxes, c.boxes);
    EXPECT_EQ(std::filesystem::exists(sim.OnDrive("KMR5/SIGNAL/A.SIG")), c.copied);
    EXPECT_EQ(qvwin::ReadUserSetting(qvwin::kPackageFolderValue),
              c.copied ? std::optional<std::string>(releaseFolder) : std::nullopt);
    if (c.copied) {
      // The next start takes the remembered folder; not once it no longer holds one.
      EXPECT_EQ(qvwin::StartValues(app::DialogOptions{}, programFolder).package, releaseFolder);
      Store(qvwin::kPackageFolderValue, {REG_SZ, empty});
      EXPECT_EQ(qvwin::StartValues(app::DialogOptions{}, programFolder).package, std::nullopt);
    }
  }
  ForgetUserSettings();
}

}  // namespace
