// The Qt dialog stopped by SIGTERM while Copy sends a large file: the Copy ends in
// order (its data connection reset, one status line that says where it stopped), the
// dialog closes, and the program exits 143. The dialog runs in a child process (the
// request belongs to a whole process, and would stop a simulator beside it too); the
// simulated instrument, which reads the file slowly, stays in this process.
//
// The child is a fresh copy of this program (a forked Qt is not safe): its Qt threads
// exist before the test body runs, so a SIGTERM sent to it could land in one of them.
// It therefore makes the request the signal watcher makes on SIGTERM; the signal's way
// to that request is the command-line program's, tested in cli_interrupt_test.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "app/qt/ip_address_edit.h"
#include "app/qt/qvupgrade_app.h"
#include "app/qt/upgrade_dialog.h"
#include "platform/interrupt.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/test_helpers.h"
#include "upgrade/dialog_view.h"

namespace {

std::string g_address;     // the instrument the child's dialog is given
QString g_finalStatus;     // the status box when the dialog ended

void EnterAddressAndCopy(qvui::UpgradeDialog& view) {
  // The fields are filled in directly (no typing), and Copy is clicked the way a
  // button's own click() does.
  const QStringList parts = QString::fromStdString(g_address).split('.');
  for (int i = 0; i < 4; ++i) view.ipAddress()->field(i)->setText(parts[i]);
  QObject::connect(&view, &QDialog::finished,
                   [&view] { g_finalStatus = view.statusBox()->toPlainText(); });
  // Once the file is on its way, the process gets SIGTERM (the timer runs during the
  // Copy's repaints).
  auto* watch = new QTimer(&view);
  QObject::connect(watch, &QTimer::timeout, [&view, watch] {
    if (!view.statusBox()->toPlainText().contains("Copying... BIG.BIN")) return;
    watch->stop();
    QTimer::singleShot(300, [] { platform::RequestInterrupt(SIGTERM); });
  });
  watch->start(10);
  QTimer::singleShot(0, &view, [&view] {
    qobject_cast<QPushButton*>(view.control(upgrade::IDC_COPY))->click();
  });
}

[[noreturn]] void CopyThenTerminate(const std::string& package) {
  CQVUpgradeApp app;
  app.m_strPackageFolder = package;
  app.m_pfnPrepareDialog = EnterAddressAndCopy;
  const int code = qvui::RunApplication(app);
  const QStringList lines = g_finalStatus.split(QStringLiteral("\n"), Qt::SkipEmptyParts);
  const QByteArray last = lines.isEmpty() ? QByteArray() : lines.back().trimmed().toUtf8();
  std::fprintf(stderr, "last: %s\n", last.constData());
  std::fflush(stderr);
  const int signal = platform::InterruptSignal();
  std::_Exit(signal != 0 ? platform::InterruptExitStatus(signal) : code);
}

constexpr const char* kAddressVariable = "QV_INTERRUPT_TEST_ADDRESS";
constexpr const char* kPackageVariable = "QV_INTERRUPT_TEST_PACKAGE";

TEST(QtInterrupt, SigtermDuringCopyResetsTheTransferAndCloses) {
  // In the child (a fresh run of this test up to EXPECT_EXIT, which it then carries
  // out) the instrument and the package are the parent's, named in the environment.
  const char* childAddress = std::getenv(kAddressVariable);
  std::unique_ptr<testing_support::SimInstrument> sim;
  std::unique_ptr<testing_support::TempDir> package;
  const std::string old(1000, 'o');
  std::string packagePath;
  if (childAddress != nullptr) {
    g_address = childAddress;
    packagePath = std::getenv(kPackageVariable);
  } else {
    sim::Options options = testing_support::WithFaults({"block-slow"});
    options.free = "100000000";  // room for the large file
    sim = std::make_unique<testing_support::SimInstrument>(options);
    std::ofstream(sim->OnDrive("BIG.BIN"), std::ios::binary) << old;
    package = std::make_unique<testing_support::TempDir>();
    package->Write("Target/BIG.BIN", testing_support::PatternBytes(24u << 20));
    packagePath = package->path();
    ::setenv(kAddressVariable, sim->address().c_str(), 1);
    ::setenv(kPackageVariable, packagePath.c_str(), 1);
  }
  EXPECT_EXIT(CopyThenTerminate(packagePath), ::testing::ExitedWithCode(143),
              "last: COPY FAILED at /F0:/BIG.BIN: interrupted, the QV is only partly "
              "upgraded\\. Run Copy again\\.");
  ::unsetenv(kAddressVariable);
  ::unsetenv(kPackageVariable);
  ASSERT_NE(sim, nullptr);

  sim::ConnectionEnd end = sim::ConnectionEnd::kOpen;
  testing_support::WaitUntil([&] {
    for (const sim::Connection& c : sim->sim().Transcript())
      if (c.service == "command" && c.received.rfind("mmem:data", 0) == 0) end = c.end;
    return end != sim::ConnectionEnd::kOpen;
  });
  EXPECT_STREQ(sim::ConnectionEndName(end), "reset");
  testing_support::WaitUntil([&] { return sim->sim().OpenConnections("command") == 0; });
  EXPECT_TRUE(testing_support::ReadFile(sim->OnDrive("BIG.BIN")) == old);
}

}  // namespace
