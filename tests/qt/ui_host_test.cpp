// The Qt UI host: message boxes (icon, caption, button, owner; from the GUI thread
// and from a worker), the wait cursor, and the repaint that lets paint events through.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <atomic>
#include <thread>

#include "app/qt/qt_ui_host.h"
#include "platform/ui.h"
#include "tests/qt/box_closer.h"

namespace {

using qt_test::BoxCloser;
using qt_test::SeenBox;

// Each row passes one flag and checks the box that BoxCloser records: the flag alone chooses the
// icon, every row expects just an OK button, and the owner is the window given to SetMainWindow.
TEST(QtUiHost, MessageBoxIconCaptionAndOkButtonFromTheFlags) {
  qvui::QtUiHost host;
  QWidget owner;
  // Set before any box is shown, so that the owner check at the end of each row can expect this
  // widget.
  host.SetMainWindow(&owner);
  BoxCloser closer;
  struct Row {
    const char* name;
    unsigned flags;
    QMessageBox::Icon icon;
  } rows[] = {
      {"stop", platform::MB_ICONHAND, QMessageBox::Critical},
      {"question", platform::MB_ICONQUESTION, QMessageBox::Question},
      {"exclamation", platform::MB_ICONEXCLAMATION, QMessageBox::Warning},
      {"information", platform::MB_ICONINFORMATION, QMessageBox::Information},
      {"plain OK box", platform::MB_OK, QMessageBox::NoIcon},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The closer keeps every box across rows, so counting from here checks that exactly one new
    // box came from this row.
    const std::size_t before = closer.boxes().size();
    EXPECT_EQ(platform::Ui().MessageBox("Copy successfully completed !\n\nPlease reboot the QV.",
                                        "QV450 Upgrade", row.flags),
              platform::IDOK);
    ASSERT_EQ(closer.boxes().size(), before + 1);
    const SeenBox& box = closer.boxes().back();
    EXPECT_EQ(box.caption, QStringLiteral("QV450 Upgrade"));
    EXPECT_EQ(box.text, QStringLiteral("Copy successfully completed !\n\nPlease reboot the QV."));
    EXPECT_EQ(box.icon, row.icon);
    EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(box.owner, &owner);
  }
}

// No main window and MB_OK alone, yet this application box still gets the program's caption and a
// Warning icon, unlike the plain OK box of the previous test, which has none.
TEST(QtUiHost, ApplicationBoxWithoutIconShowsTheExclamation) {
  qvui::QtUiHost host;
  BoxCloser closer;
  platform::AppMessageBox("There isn't enough space to upgrade QV450.", platform::MB_OK);
  ASSERT_EQ(closer.boxes().size(), 1u);
  EXPECT_EQ(closer.boxes()[0].caption, QStringLiteral("QVUpgrade"));
  EXPECT_EQ(closer.boxes()[0].icon, QMessageBox::Warning);
}

TEST(QtUiHost, TextIsShownAsItStandsNotAsMarkup) {
  qvui::QtUiHost host;
  BoxCloser closer;
  // The text holds tags, so the box must be in Qt::PlainText for them to show as typed.
  platform::Ui().MessageBox("Cannot connect to \"<b>10.0.0.1</b>\"", "QVUpgrade", platform::MB_ICONHAND);
  ASSERT_EQ(closer.boxes().size(), 1u);
  EXPECT_EQ(closer.boxes()[0].format, Qt::PlainText);
  EXPECT_EQ(closer.boxes()[0].text, QStringLiteral("Cannot connect to \"<b>10.0.0.1</b>\""));
}

// A worker's box is shown by the GUI thread, and the worker waits until it is closed.
TEST(QtUiHost, WorkerBoxIsShownOnTheGuiThreadAndHoldsTheWorker) {
  qvui::QtUiHost host;
  BoxCloser closer;
  std::atomic<bool> workerReturned{false};
  std::atomic<int> result{0};
  // Starts true, so the check at the end passes only if onBox ran and saw the worker still
  // blocked.
  bool returnedWhileOpen = true;
  bool shownOnGuiThread = false;
  // onBox runs while the box is open, so reading workerReturned here tells whether the worker's
  // call had already returned.
  closer.onBox = [&](const SeenBox&) {
    returnedWhileOpen = workerReturned.load();
    shownOnGuiThread = QThread::currentThread() == QApplication::instance()->thread();
  };
  std::thread worker([&] {
    result = platform::Ui().MessageBox("Error: cannot Connect", "QVUpgrade", platform::MB_ICONHAND);
    workerReturned = true;
  });
  // The GUI thread waits the way a Copy does: repainting between short sleeps.
  while (!workerReturned.load()) {
    QThread::msleep(5);
    // The GUI thread runs no event loop of its own in this test, so the worker's box can only be
    // shown from inside these calls.
    platform::RepaintIfUiThread();
  }
  // Joined before result is read, so the worker's write is complete.
  worker.join();
  EXPECT_EQ(result.load(), platform::IDOK);
  ASSERT_EQ(closer.boxes().size(), 1u);
  EXPECT_EQ(closer.boxes()[0].text, QStringLiteral("Error: cannot Connect"));
  EXPECT_TRUE(shownOnGuiThread);
  EXPECT_FALSE(returnedWhileOpen);
}

TEST(QtUiHost, WaitCursorIsBalancedAndAnExtraEndIsHarmless) {
  {
    qvui::QtUiHost host;
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    {
      // Two nested cursors: the override must stay until both have ended, and be gone once the
      // scope closes.
      platform::WaitCursor outer;
      ASSERT_NE(QApplication::overrideCursor(), nullptr);
      EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
      platform::WaitCursor inner;
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // An End with no Begin before it must leave no cursor behind.
    platform::Ui().EndWaitCursor();  // one end too many
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Left unbalanced on purpose: the check after the scope shows that destroying the host removes
    // it.
    platform::Ui().BeginWaitCursor();  // left on: the host's end takes it away
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

class PaintCounter : public QWidget {
 public:
  int paints = 0;

 protected:
  // Counts paint events, so a test can tell whether a paint happened.
  void paintEvent(QPaintEvent*) override { ++paints; }
};

TEST(QtUiHost, RepaintPaintsAPendingUpdate) {
  qvui::QtUiHost host;
  PaintCounter widget;
  widget.resize(50, 50);
  widget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
  // Flushes the paints that come from showing, so that the update below is the only one pending.
  QApplication::processEvents();
  const int before = widget.paints;
  widget.update();
  // No event loop runs here, so a rise in paints can only come from this call.
  platform::Ui().Repaint();
  EXPECT_GT(widget.paints, before);
}

TEST(QtUiHost, InstallsItselfAndMarksTheGuiThread) {
  // Kept so that the check at the end shows the host restored the previous UiHost when it was
  // destroyed.
  platform::UiHost* before = &platform::Ui();
  {
    qvui::QtUiHost host;
    EXPECT_EQ(&platform::Ui(), &host);
    EXPECT_TRUE(platform::IsUiThread());
    bool workerIsUi = true;
    // A fresh thread must not count as the UI thread, only the thread that created the host.
    std::thread([&] { workerIsUi = platform::IsUiThread(); }).join();
    EXPECT_FALSE(workerIsUi);
  }
  EXPECT_EQ(&platform::Ui(), before);
}

}  // namespace
