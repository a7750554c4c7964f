// The Windows back end of the platform layer where it is its own: numbers read the
// same in a comma-decimal locale, folders listed through FindFirstFileW in the same
// order as on Linux, paths beyond the ANSI code page, the names the instrument
// receives, the version that GetVersionExA reports, and child programs asked to end.
#include "platform/win32/windows_api.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/cnumbers.h"
#include "platform/code_page.h"
#include "platform/files.h"
#include "platform/instance_lock.h"
#include "platform/os_version.h"
#include "platform/process.h"
#include "tests/support/sim_fixture.h"

namespace {

TEST(Win32Numbers, ACommaLocaleChangesNothing) {
  if (std::setlocale(LC_ALL, "German_Germany.1252") == nullptr)
    GTEST_SKIP() << "no German locale here";
  const double value = platform::CAtof("5.6");
  const int integer = platform::CAtoi(" 12000000,");
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(value, 5.6);
  EXPECT_EQ(integer, 12000000);
}

TEST(Win32Files, ListedInByteOrderWithSizesAndFolders) {
  testing_support::TempDir dir;
  dir.Write("b.BIN", "12345");
  dir.Write("A.BIN", "1");
  dir.Write("Z/inner.BIN", "");
  dir.Write(".hidden", "x");
  std::string big(70000, 'x');
  dir.Write("a.BIN2", big);
  std::vector<platform::DirEntry> entries;
  ASSERT_TRUE(platform::ListDirectory(dir.path(), entries));
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name + (e.isDirectory ? "/" : ""));
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "A.BIN", "Z/", "a.BIN2", "b.BIN"}));
  EXPECT_EQ(entries[1].sizeLow, 1u);
  EXPECT_EQ(entries[3].sizeLow, 70000u);
  EXPECT_EQ(entries[3].sizeHigh, 0u);
  EXPECT_FALSE(platform::ListDirectory(dir.path() + "\\missing", entries));
  EXPECT_FALSE(platform::ListDirectory(dir.path() + "\\b.BIN", entries));
  std::uint64_t size = 0;
  EXPECT_TRUE(platform::FileSize(platform::JoinPath(dir.path(), "b.BIN"), size));
  EXPECT_EQ(size, 5u);
  platform::InputFile folder;
  EXPECT_FALSE(folder.Open(platform::JoinPath(dir.path(), "Z")));
}

TEST(Win32Files, ExecutablePathIsThisProgram) {
  const std::string path = platform::ExecutablePath();
  ASSERT_GT(path.size(), 4u);
  EXPECT_EQ(path.substr(path.size() - 23), "win32_platform_test.exe");
  EXPECT_EQ(path[1], ':');  // a drive letter, as GetModuleFileNameA gives it
}

// The name the instrument receives: the PC's ANSI code page (wine's and a Western
// Windows PC's: 1252), or nothing when a character has no exact counterpart there.
TEST(Win32CodePage, NamesTheInstrumentReceives) {
  if (::GetACP() != 1252) GTEST_SKIP() << "the table is for code page 1252, this PC has " << ::GetACP();
  const struct {
    const char* row;
    std::string utf8;
    std::optional<std::string> sent;
  } rows[] = {
      {"AsciiUnchanged", "KMR5/EDGE_8PSK.SIG", "KMR5/EDGE_8PSK.SIG"},
      {"Empty", "", ""},
      {"LatinOneInItsByte", "CAF\xC3\x89_r\xC3\xA9sum\xC3\xA9.CFG", "CAF\xC9_r\xE9sum\xE9.CFG"},
      {"EuroSignOf1252", "\xE2\x82\xAC" "100", "\x80" "100"},
      {"GreekRefused", "\xCE\xA0\xCE\xB1\xCE\xBA\xCE\xAD\xCF\x84\xCE\xBF", std::nullopt},
      {"ChineseRefused", "\xE5\x8D\x87\xE7\xBA\xA7.BIN", std::nullopt},
      {"OneGreekLetterAmongLatinRefused", "SIGNAL_\xCE\xA3.SIG", std::nullopt},
      // 1252 has no a-macron; the system's best fit would send "a" without a word.
      {"NoLookAlikeTaken", "\xC4\x81.BIN", std::nullopt},
      {"InvalidUtf8Refused", "A\xC3(.BIN", std::nullopt},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(platform::CodePageName(r.utf8), r.sent) << r.row;
    if (r.sent) {
      EXPECT_EQ(platform::Utf8FromCodePage(*r.sent), r.utf8) << r.row;
    }
  }
}

// A package under a folder whose name the ANSI code page cannot write is found,
// listed, measured and read like any other; the log beside it can be written.
TEST(Win32Files, PathsBeyondTheAnsiCodePage) {
  testing_support::TempDir dir;
  const std::string folder = "\xCE\xA0\xCE\xB1\xCE\xBA\xCE\xAD\xCF\x84\xCE\xBF_\xE5\x8D\x87\xE7\xBA\xA7";
  const std::string file = "\xCE\xA3\xCE\x97\xCE\x9C\xCE\x91.SIG";
  dir.Write(folder + "/" + file, "12345");
  dir.Write(folder + "/A.BIN", "1");
  const std::string inside = platform::JoinPath(dir.path(), folder);
  EXPECT_EQ(platform::KindOfPath(inside), platform::PathKind::kFolder);
  std::vector<platform::DirEntry> entries;
  platform::FolderId id;
  ASSERT_TRUE(platform::ListDirectory(inside, entries, &id)) << platform::LastFileError();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "A.BIN");
  EXPECT_EQ(entries[1].name, file);  // UTF-8, in byte order after "A.BIN"
  const std::string path = platform::JoinPath(inside, file);
  EXPECT_EQ(platform::KindOfPath(path), platform::PathKind::kFile);
  std::uint64_t size = 0;
  EXPECT_TRUE(platform::FileSize(path, size));
  EXPECT_EQ(size, 5u);
  platform::InputFile input;
  ASSERT_TRUE(input.Open(path)) << platform::LastFileError();
  char buffer[8];
  EXPECT_EQ(input.Read(buffer, sizeof buffer), 5);
  // The log's folder is made as well.
  const std::string logPath = platform::JoinPath(platform::JoinPath(inside, "\xE6\x97\xA5\xE5\xBF\x97"), "QVUpgrade.log");
  std::FILE* log = platform::OpenForAppending(logPath);
  ASSERT_NE(log, nullptr);
  EXPECT_GE(std::fputs("line\n", log), 0);
  std::fclose(log);
  EXPECT_TRUE(platform::FileSize(logPath, size));
  EXPECT_EQ(size, 5u);
}

// Without an override the record is the system's; an override makes the terminal
// front end's --transfer choice, and a negative one a failure.
TEST(Win32Version, TheSystemsAnswerUnlessOverridden) {
  OSVERSIONINFOA system{};
  system.dwOSVersionInfoSize = sizeof system;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  ASSERT_TRUE(::GetVersionExA(&system));
#pragma GCC diagnostic pop
  platform::OsVersionInfo info{};
  info.dwOSVersionInfoSize = sizeof info;
  ASSERT_TRUE(platform::GetVersionEx(info));
  EXPECT_EQ(info.dwMajorVersion, system.dwMajorVersion);
  EXPECT_EQ(info.dwMinorVersion, system.dwMinorVersion);
  EXPECT_EQ(info.dwBuildNumber, system.dwBuildNumber);

  platform::SetReportedMajorVersion(5);
  EXPECT_TRUE(platform::GetVersionEx(info));
  EXPECT_EQ(info.dwMajorVersion, 5u);
  platform::SetReportedMajorVersion(-1);
  EXPECT_FALSE(platform::GetVersionEx(info));
  platform::SetReportedMajorVersion(platform::kDefaultMajorVersion);
  info.dwOSVersionInfoSize = 148;  // the short record is refused
  EXPECT_FALSE(platform::GetVersionEx(info));
}

// qv450-sim.exe waits for the stop request of process.cpp and ends with 0.
// The instance lock is a mutex in the global namespace, seen by every session: any
// process opens it by that name while it is held, and the name is free again (the
// mutex gone) once the holder lets go. A second holder in this process is refused.
TEST(Win32InstanceLock, AGlobalNamedMutexThatLivesWithItsHolder) {
  const std::string name = "qvtest-" + std::to_string(::GetCurrentProcessId()) + "-mutex";
  platform::InstanceLock lock = platform::InstanceLock::TryAcquire(name);
  ASSERT_TRUE(lock.Held()) << lock.Reason();
  EXPECT_EQ(lock.Where(), "Global\\" + name);
  HANDLE seen = ::OpenMutexA(SYNCHRONIZE, FALSE, lock.Where().c_str());
  EXPECT_NE(seen, nullptr) << ::GetLastError();
  if (seen != nullptr) ::CloseHandle(seen);
  EXPECT_EQ(platform::InstanceLock::TryAcquire(name).state(),
            platform::InstanceLock::State::kBusy);

  lock.Release();
  EXPECT_EQ(::OpenMutexA(SYNCHRONIZE, FALSE, ("Global\\" + name).c_str()), nullptr);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(platform::InstanceLock::TryAcquire(name).Held());
}

TEST(Win32Process, ChildAskedToEndEndsOrderly) {
  const std::string folder = platform::ExecutablePath().substr(
      0, platform::ExecutablePath().rfind(platform::kPathSeparator));
  testing_support::TempDir drive;
  platform::ChildProcess sim;
  ASSERT_TRUE(sim.Start(platform::JoinPath(folder, "qv450-sim.exe"),
                        {"--address", testing_support::UnusedLoopbackAddress(), "--drive",
                         drive.path()}));
  EXPECT_TRUE(sim.Running());
  EXPECT_EQ(sim.Stop(), 0);
  EXPECT_FALSE(sim.Running());
  EXPECT_EQ(sim.Stop(), -1);
  platform::ChildProcess missing;
  EXPECT_FALSE(missing.Start(platform::JoinPath(folder, "no-such-program.exe"), {}));
}

}  // namespace
