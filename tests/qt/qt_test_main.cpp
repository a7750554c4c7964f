// Runs a Qt test program's GoogleTest cases inside one QApplication on Qt's
// offscreen platform: no display is needed and nothing shows on a screen.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>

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
  ::testing::InitGoogleMock(&argc, argv);
  // Death tests run in a fresh copy of the program: a forked Qt is not safe.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
