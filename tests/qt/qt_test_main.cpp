// Runs a Qt test program's GoogleTest cases inside one QApplication on Qt's
// offscreen platform: no display is needed and nothing shows on a screen.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <optional>

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer and the distribution's Qt libraries: Qt is not built with the
// sanitizer, so its own locks and atomics (built on futexes) are invisible to it, and
// memory that Qt hands from one of its threads to another (events, thread-pool jobs,
// wait conditions) looks raced. Accesses made from inside Qt are ignored; our own
// code, including what it hands between threads, is still checked.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Core.so.6\n"
         "called_from_lib:libQt6Gui.so.6\n"
         "called_from_lib:libQt6Widgets.so.6\n";
}
#endif

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The dialog remembers the last address and package folder in the user's
  // configuration folder (QSettings); a test program never writes the real user's.
  // A death test's child (a fresh run of the program) shares its parent's folder.
  std::optional<QTemporaryDir> configuration;
  if (!qgetenv("XDG_CONFIG_HOME").contains("/qvtest-config-")) {
    configuration.emplace(QDir::tempPath() + QStringLiteral("/qvtest-config-XXXXXX"));
    if (configuration->isValid()) qputenv("XDG_CONFIG_HOME", configuration->path().toLocal8Bit());
  }
  ::testing::InitGoogleMock(&argc, argv);
  // Death tests run in a fresh copy of the program: a forked Qt is not safe.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
