// The dialog window on its own: template 102's controls, ids, texts, geometry, styles
// and tab order; how the dialog ends (Enter, Escape, the close box, Quit); the
// close requests that come while a Copy runs; the view operations CQVUpgradeDlg
// uses.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <memory>

#include "app/qt/ip_address_edit.h"
#include "app/qt/qt_ui_host.h"
#include "app/qt/segmented_progress_bar.h"
#include "app/qt/upgrade_dialog.h"
#include "platform/ui.h"
#include "tests/qt/box_closer.h"

namespace {

using qvui::MapDialogRect;
using qvui::UpgradeDialog;

class QtDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { dialog_ = std::make_unique<UpgradeDialog>(); }

  void ShowActive() {
    dialog_->show();
    QApplication::setActiveWindow(dialog_.get());
    dialog_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog_.get()));
  }
  QPushButton* Button(int id) const { return qobject_cast<QPushButton*>(dialog_->control(id)); }
  // The id of the control that holds the keyboard focus (fields of the address
  // control count as the control), or -1.
  int FocusedId() const {
    for (QWidget* w = QApplication::focusWidget(); w != nullptr; w = w->parentWidget()) {
      bool ok = false;
      const int id = w->objectName().toInt(&ok);
      if (ok) return id;
    }
    return -1;
  }

  std::unique_ptr<UpgradeDialog> dialog_;
};

// Dialog template 102: every control's kind, id, text and rectangle.
struct ExpectedControl {
  const char* kind;  // Qt class
  int id;
  const char* text;
  QRect du;
};
const ExpectedControl kExpected[] = {
    {"QLabel", 0, "IP Address:", {12, 9, 38, 8}},
    {"qvui::IpAddressEdit", 1002, "", {56, 7, 80, 12}},
    {"QLabel", 1017, "DO NOT TURN OFF THE POWER OF QV450 UNTIL COMPLETED.", {10, 23, 223, 8}},
    {"QGroupBox", 0, "Status", {5, 38, 235, 175}},
    {"QPlainTextEdit", 1012, "", {8, 48, 229, 143}},
    {"qvui::SegmentedProgressBar", 1006, "", {8, 196, 229, 10}},
    {"QPushButton", 1001, "Copy", {192, 224, 47, 14}},
    {"QPushButton", 1000, "Quit", {192, 250, 47, 14}},
    {"QGroupBox", 0, "Select Modules to download Signals", {7, 217, 177, 51}},
    {"QCheckBox", 1019, " KMR5", {18, 228, 37, 10}},
    {"QCheckBox", 1020, " KNR5", {18, 241, 37, 10}},
    {"QCheckBox", 1021, " KNXR5", {18, 254, 44, 10}},
    {"QCheckBox", 1022, " PNR5", {80, 241, 37, 10}},
    {"QCheckBox", 1024, " PNXR5", {80, 254, 43, 10}},
    {"QCheckBox", 1023, " LR5", {80, 228, 32, 10}},
    {"QCheckBox", 1025, " PQ8R5", {135, 228, 42, 10}},
};

QString TextOf(QWidget* w) {
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
  if (auto* group = qobject_cast<QGroupBox*>(w)) return group->title();
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
  if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) return edit->toPlainText();
  return {};
}

TEST_F(QtDialogTest, EveryControlOfTheTemplateWithItsIdTextAndPlace) {
  ShowActive();
  const qvui::BaseUnits units = dialog_->baseUnits();
  for (const ExpectedControl& c : kExpected) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.id) + " \"" + c.text + "\"");
    QWidget* widget = nullptr;
    if (c.id != 0) {
      widget = dialog_->control(c.id);
    } else {
      for (QWidget* w : dialog_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (TextOf(w) == QLatin1String(c.text)) widget = w;
    }
    ASSERT_NE(widget, nullptr);
    EXPECT_STREQ(widget->metaObject()->className(), c.kind);
    EXPECT_EQ(TextOf(widget), QLatin1String(c.text));
    EXPECT_EQ(widget->geometry(), MapDialogRect(c.du, units));
    EXPECT_TRUE(widget->isVisible());
    if (auto* box = qobject_cast<QCheckBox*>(widget)) {
      EXPECT_FALSE(box->isChecked());
    }
  }
}

TEST_F(QtDialogTest, FrameCaptionAndSizeInDialogUnits) {
  const qvui::BaseUnits units = dialog_->baseUnits();
  EXPECT_GE(units.x, 4);
  EXPECT_GE(units.y, 10);
  EXPECT_EQ(dialog_->windowTitle(), QStringLiteral("QV450 Upgrade"));
  EXPECT_EQ(dialog_->size(), QSize(qvui::MulDiv(246, units.x, 4), qvui::MulDiv(274, units.y, 8)));
  EXPECT_EQ(dialog_->minimumSize(), dialog_->maximumSize());  // not resizable
  const Qt::WindowFlags flags = dialog_->windowFlags();
  // An application window, so that task bars show it; a dialog-type window is left
  // out by some of them.
  EXPECT_EQ(dialog_->windowType(), Qt::Window);
  ShowActive();  // the type the window system is given, once the window exists
  ASSERT_NE(dialog_->windowHandle(), nullptr);
  EXPECT_EQ(dialog_->windowHandle()->type(), Qt::Window);
  EXPECT_TRUE(flags & Qt::WindowTitleHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  // Icon 128, built into the program.
  EXPECT_TRUE(dialog_->windowIcon().availableSizes().contains(QSize(128, 128)));
  EXPECT_EQ(dialog_->parentWidget(), nullptr);
}

TEST_F(QtDialogTest, ControlStyles) {
  auto* status = qobject_cast<QPlainTextEdit*>(dialog_->control(1012));
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(status->isReadOnly());
  EXPECT_EQ(status->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_NE(status->frameShape(), QFrame::NoFrame);
  EXPECT_FALSE(status->focusPolicy() & Qt::TabFocus);  // no tab stop

  auto* progress = qobject_cast<QProgressBar*>(dialog_->control(1006));
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(progress->minimum(), 0);
  EXPECT_EQ(progress->maximum(), 100);
  EXPECT_EQ(progress->value(), 0);

  EXPECT_TRUE(Button(1000)->isDefault());
  EXPECT_FALSE(Button(1001)->isDefault());
}

TEST_F(QtDialogTest, OnlyTheWarningLabelIsRedOnTheDialogBackground) {
  ShowActive();
  auto* warning = qobject_cast<QLabel*>(dialog_->control(1017));
  ASSERT_NE(warning, nullptr);
  EXPECT_EQ(warning->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  EXPECT_FALSE(warning->autoFillBackground());
  // In the picture: red letters (smoothed at their edges into the background, so
  // counted by their hue), and the dialog's own colour around them.
  const QImage image = warning->grab().toImage();
  int red = 0, other = 0;
  const QColor background = dialog_->palette().color(QPalette::Window);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c == background) continue;
      if (c.red() - c.green() > 60 && c.red() - c.blue() > 60) ++red;
      if (c.green() > c.red() || c.blue() > c.red()) ++other;  // not a shade of red
    }
  EXPECT_GT(red, 100);
  EXPECT_EQ(other, 0);
  EXPECT_EQ(image.pixelColor(image.width() - 1, 0), dialog_->palette().color(QPalette::Window));
  for (QWidget* w : dialog_->findChildren<QWidget*>()) {
    if (w == warning) continue;
    SCOPED_TRACE(w->objectName().toStdString() + " " + TextOf(w).toStdString());
    EXPECT_NE(w->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  }
}

// The bar in a picture: along its middle row, which pixels are in the highlight colour.
std::vector<bool> BarRow(qvui::SegmentedProgressBar* bar) {
  const QImage image = bar->grab().toImage();
  const QColor highlight = bar->palette().color(QPalette::Highlight);
  std::vector<bool> row;
  for (int x = 0; x < image.width(); ++x) row.push_back(image.pixelColor(x, image.height() / 2) == highlight);
  return row;
}

TEST_F(QtDialogTest, ProgressBarFillsWithSeparateBlocks) {
  qvui::SegmentedProgressBar* bar = dialog_->progressBar();
  struct Row {
    int percent;
    bool anyFilled, lastFilled;
    int minBlocks;
  } rows[] = {{0, false, false, 0}, {50, true, false, 5}, {100, true, true, 10}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.percent);
    dialog_->SetProgressPos(row.percent);
    const std::vector<bool> pixels = BarRow(bar);
    int blocks = 0;
    for (std::size_t x = 0; x < pixels.size(); ++x)
      if (pixels[x] && (x == 0 || !pixels[x - 1])) ++blocks;
    EXPECT_EQ(blocks > 0, row.anyFilled);
    EXPECT_GE(blocks, row.minBlocks);  // a smooth bar would be one block
    EXPECT_EQ(pixels[pixels.size() - 4], row.lastFilled);
  }
}

TEST_F(QtDialogTest, TabVisitsTheTabStopsInTemplateOrder) {
  ShowActive();
  EXPECT_EQ(FocusedId(), 1002);  // the first tab stop has the focus at start
  const int order[] = {1001, 1000, 1019, 1020, 1021, 1022, 1024, 1023, 1025, 1002};
  for (int expected : order) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(FocusedId(), expected);
  }
  // Leaving the address control from its last field goes on to the next control.
  dialog_->ipAddress()->field(3)->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(FocusedId(), 1001);
}

// How the dialog ends, and whether the Quit handler ran.
TEST_F(QtDialogTest, EnterQuitsEscapeAndCloseBoxCancelWithoutQuit) {
  struct Row {
    const char* name;
    std::function<void(UpgradeDialog&)> act;
    int quitCalls;
    int result;
  } rows[] = {
      {"Enter in the address field",
       [](UpgradeDialog& d) { QTest::keyClick(d.ipAddress()->field(0), Qt::Key_Return); }, 1,
       platform::IDOK},
      {"Enter on a check box",
       [](UpgradeDialog& d) { QTest::keyClick(d.control(1025), Qt::Key_Enter); }, 1,
       platform::IDOK},
      {"click on Quit",
       [](UpgradeDialog& d) {
         QTest::mouseClick(d.control(1000), Qt::LeftButton);
       },
       1, platform::IDOK},
      {"Escape", [](UpgradeDialog& d) { QTest::keyClick(d.ipAddress()->field(0), Qt::Key_Escape); },
       0, QDialog::Rejected},
      {"close box", [](UpgradeDialog& d) { d.close(); }, 0, QDialog::Rejected},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    dialog_ = std::make_unique<UpgradeDialog>();
    int quitCalls = 0, copyCalls = 0;
    UpgradeDialog* d = dialog_.get();
    d->SetHandlers([&] { ++copyCalls; }, [&] {
      ++quitCalls;
      d->EndDialog(platform::IDOK);  // what CQVUpgradeDlg::OnQuit ends with
    });
    ShowActive();
    row.act(*d);
    EXPECT_EQ(quitCalls, row.quitCalls);
    EXPECT_EQ(copyCalls, 0);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), row.result);
  }
}

TEST_F(QtDialogTest, EnterOnCopyRunsCopyAsTheFocusedButton) {
  int copyCalls = 0;
  dialog_->SetHandlers([&] { ++copyCalls; }, [] { FAIL() << "Quit must not run"; });
  ShowActive();
  dialog_->control(1001)->setFocus();
  QTest::keyClick(dialog_->control(1001), Qt::Key_Return);
  EXPECT_EQ(copyCalls, 1);
  EXPECT_TRUE(dialog_->isVisible());
}

// While Copy runs nothing ends the dialog and no handler is entered again; a close
// request is carried out once Copy has returned.
TEST_F(QtDialogTest, CloseRequestsDuringCopyWaitForItsEnd) {
  struct Row {
    const char* name;
    std::function<void(UpgradeDialog&)> request;
  } rows[] = {
      {"close command of a successful upgrade", [](UpgradeDialog& d) { d.PostClose(); }},
      {"close box", [](UpgradeDialog& d) { d.close(); }},
      {"Escape", [](UpgradeDialog& d) { QTest::keyClick(d.ipAddress()->field(0), Qt::Key_Escape); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    dialog_ = std::make_unique<UpgradeDialog>();
    UpgradeDialog* d = dialog_.get();
    int copyCalls = 0, quitCalls = 0;
    bool visibleAfterRequest = false;
    d->SetHandlers(
        [&] {
          ++copyCalls;
          row.request(*d);
          platform::Ui().Repaint();  // the waits of a Copy let posted events through
          QApplication::processEvents();
          QTest::mouseClick(d->control(1001), Qt::LeftButton);  // Copy again
          QTest::mouseClick(d->control(1000), Qt::LeftButton);  // Quit
          visibleAfterRequest = d->isVisible() && d->copyRunning();
        },
        [&] { ++quitCalls; });
    ShowActive();
    QTest::mouseClick(d->control(1001), Qt::LeftButton);
    EXPECT_TRUE(visibleAfterRequest);
    EXPECT_EQ(copyCalls, 1);
    EXPECT_EQ(quitCalls, 0);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), QDialog::Rejected);
  }
}

// Input the window system reports while a Copy waits on the instrument: the key 7
// for the address field, a click on Quit, the window manager's close request, all
// queued as a platform plug-in queues them. The waits repaint without dispatching
// input, so all of it stays queued. It is delivered when the Copy returns; or, when
// the Copy shows a box first, the box's own event loop delivers it while the box
// blocks the dialog, and what was addressed to the dialog is dropped.
TEST_F(QtDialogTest, InputDuringCopyWaitsForItsEndOrIsDroppedUnderItsBox) {
  using Wsi = QWindowSystemInterface;
  struct Row {
    const char* name;
    bool boxFirst;
    QString fieldAfter;
    int quitCallsAfter;
    bool openAfter;
  } rows[] = {
      {"Copy returns without a box", false, QStringLiteral("7"), 1, false},
      {"Copy shows a box first", true, QString(), 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    dialog_ = std::make_unique<UpgradeDialog>();
    UpgradeDialog* d = dialog_.get();
    qvui::QtUiHost host;
    host.SetMainWindow(d);
    int quitCalls = 0;
    int quitCallsInCopy = -1;
    QString fieldInCopy = QStringLiteral("<not run>");
    bool openInCopy = false;
    int queuedInCopy = 0;
    d->SetHandlers(
        [&] {
          QWindow* window = d->windowHandle();
          d->ipAddress()->field(0)->setFocus();
          Wsi::handleKeyEvent<Wsi::AsynchronousDelivery>(window, QEvent::KeyPress, Qt::Key_7,
                                                         Qt::NoModifier, QStringLiteral("7"));
          Wsi::handleKeyEvent<Wsi::AsynchronousDelivery>(window, QEvent::KeyRelease, Qt::Key_7,
                                                         Qt::NoModifier, QStringLiteral("7"));
          QWidget* quit = d->control(upgrade::IDC_QUIT);
          const QPointF at = quit->mapTo(d, quit->rect().center());
          const QPointF global = window->mapToGlobal(at.toPoint());
          Wsi::handleMouseEvent<Wsi::AsynchronousDelivery>(
              window, at, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress);
          Wsi::handleMouseEvent<Wsi::AsynchronousDelivery>(
              window, at, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease);
          Wsi::handleCloseEvent<Wsi::AsynchronousDelivery>(window);
          for (int slice = 0; slice < 3; ++slice) platform::Ui().Repaint();  // a Copy's wait
          quitCallsInCopy = quitCalls;
          fieldInCopy = d->ipAddress()->field(0)->text();
          openInCopy = d->isVisible();
          queuedInCopy = Wsi::windowSystemEventsQueued();
          if (row.boxFirst) {
            // The user answers the box once its loop has taken up everything queued.
            QTimer answer;
            QObject::connect(&answer, &QTimer::timeout, [&] {
              auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
              if (box != nullptr && box->isVisible() && Wsi::windowSystemEventsQueued() == 0)
                box->button(QMessageBox::Ok)->click();
            });
            answer.start(5);
            platform::Ui().MessageBox("Connection timed out.", "QVUpgrade", platform::MB_ICONHAND);
          }
        },
        [&] { ++quitCalls; });
    ShowActive();
    qobject_cast<QPushButton*>(d->control(upgrade::IDC_COPY))->click();
    QApplication::processEvents();  // the dialog's event loop, after the Copy

    EXPECT_EQ(quitCallsInCopy, 0);
    EXPECT_EQ(fieldInCopy, QString());
    EXPECT_TRUE(openInCopy);
    EXPECT_GE(queuedInCopy, 5) << "the key, the click and the close are still queued";
    EXPECT_EQ(d->ipAddress()->field(0)->text(), row.fieldAfter);
    EXPECT_EQ(quitCalls, row.quitCallsAfter);
    EXPECT_EQ(d->isVisible(), row.openAfter);
    EXPECT_EQ(Wsi::windowSystemEventsQueued(), 0);
  }
}

TEST_F(QtDialogTest, CloseCommandOutsideCopyEndsTheDialogFromTheEventLoop) {
  ShowActive();
  dialog_->PostClose();
  EXPECT_TRUE(dialog_->isVisible());  // posted, not yet carried out
  QTRY_VERIFY(!dialog_->isVisible());
  EXPECT_EQ(dialog_->result(), QDialog::Rejected);
}

TEST_F(QtDialogTest, StatusBoxAppendsLinesAndKeepsTheLastInView) {
  ShowActive();
  QPlainTextEdit* status = dialog_->statusBox();
  dialog_->AppendStatusText("Connecting to QV (10.0.0.5) .....\r\n");
  EXPECT_EQ(status->toPlainText(), QStringLiteral("Connecting to QV (10.0.0.5) .....\n"));
  for (int i = 0; i < 60; ++i) dialog_->AppendStatusText("Copying... FILE" + std::to_string(i) + ".SIG\r\n");
  QApplication::processEvents();
  QScrollBar* bar = status->verticalScrollBar();
  EXPECT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_TRUE(status->toPlainText().endsWith(QStringLiteral("Copying... FILE59.SIG\n")));
  // A click into the box moves the caret, yet the next line still goes to the end.
  status->moveCursor(QTextCursor::Start);
  dialog_->AppendStatusText("Copy completed!\r\n");
  EXPECT_TRUE(status->toPlainText().endsWith(QStringLiteral("FILE59.SIG\nCopy completed!\n")));
  dialog_->SetStatusText("");
  EXPECT_TRUE(status->toPlainText().isEmpty());
}

TEST_F(QtDialogTest, ViewOperationsReachTheirControls) {
  ShowActive();
  dialog_->SetProgressPos(100);
  EXPECT_EQ(dialog_->progressBar()->value(), 100);
  dialog_->SetProgressPos(250);  // outside the range: held at the end
  EXPECT_EQ(dialog_->progressBar()->value(), 100);
  dialog_->SetProgressPos(-3);
  EXPECT_EQ(dialog_->progressBar()->value(), 0);

  qobject_cast<QCheckBox*>(dialog_->control(1023))->setChecked(true);  // LR5
  EXPECT_TRUE(dialog_->IsChecked(1023));
  EXPECT_FALSE(dialog_->IsChecked(1022));  // PNR5, the neighbour

  dialog_->ShowControl(1017, false);
  EXPECT_FALSE(dialog_->control(1017)->isVisible());
  dialog_->ShowControl(1017, true);
  EXPECT_TRUE(dialog_->control(1017)->isVisible());

  dialog_->control(1025)->setFocus();
  dialog_->FocusControl(1002);
  EXPECT_EQ(FocusedId(), 1002);
}

// The instrument's words reach the status box and the boxes with their control
// characters written out (an FTP reply quoted in a box, a name from the drive); the
// status box's line ends stay line ends.
TEST_F(QtDialogTest, ControlCharactersAreWrittenOutInTheStatusBoxAndTheBoxes) {
  ShowActive();
  qvui::QtUiHost host;
  host.SetMainWindow(dialog_.get());
  qt_test::BoxCloser closer;
  const struct {
    const char* name;
    std::string text;
    QString shown;
  } rows[] = {
      {"escape sequence and bell", "Error : 550\x1B]0;QV\x07\x1B[31m Permission denied.",
       QStringLiteral("Error : 550\\x1B]0;QV\\x07\\x1B[31m Permission denied.")},
      {"lone carriage return", "ok\rFAILED", QStringLiteral("ok\\rFAILED")},
      {"line breaks stay", "Copy failed\n\nRun Copy again.",
       QStringLiteral("Copy failed\n\nRun Copy again.")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    dialog_->SetStatusText("");
    dialog_->AppendStatusText(row.text + "\r\n");
    EXPECT_EQ(dialog_->statusBox()->toPlainText(), row.shown + QStringLiteral("\n"));
    dialog_->SetStatusText(row.text);
    EXPECT_EQ(dialog_->statusBox()->toPlainText(), row.shown);
    // The dialog's own boxes, and those of the run's host (a worker's among them).
    const std::size_t before = closer.boxes().size();
    dialog_->DialogMessageBox(row.text, "QV450 Upgrade", platform::MB_ICONHAND);
    platform::Ui().MessageBox(row.text, "QVUpgrade", platform::MB_ICONHAND);
    ASSERT_EQ(closer.boxes().size(), before + 2);
    EXPECT_EQ(closer.boxes()[before].text, row.shown);
    EXPECT_EQ(closer.boxes()[before + 1].text, row.shown);
  }
  host.SetMainWindow(nullptr);
}

}  // namespace
