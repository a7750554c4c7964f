// Start-up of the program when the system lets it create no socket: the message of
// string 103 in the application message box, no dialog, a failed exit. Runs in a
// child process in which the kernel itself refuses every IPv4 socket with "too many
// open files" (a seccomp filter), the way it does when a process has run out of
// descriptors, while every other call, files included, still works.
#include <gtest/gtest.h>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "app/qt/qvupgrade_app.h"
#include "app/qt/upgrade_dialog.h"
#include "tests/qt/box_closer.h"

namespace {

const char* IconName(QMessageBox::Icon icon) {
  switch (icon) {
    case QMessageBox::Warning: return "warning";
    case QMessageBox::Critical: return "stop";
    case QMessageBox::Information: return "information";
    case QMessageBox::Question: return "question";
    default: return "none";
  }
}

#if defined(__x86_64__)
constexpr unsigned kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kAuditArch = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned kAuditArch = 0;
#endif

// From here on socket(AF_INET, ...) fails with EMFILE in this process.
bool RefuseIpv4Sockets() {
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_socket, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_INET, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EMFILE & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

[[noreturn]] void StartWithoutSockets() {
  qt_test::BoxCloser closer;
  closer.onBox = [](const qt_test::SeenBox& box) {
    std::fprintf(stderr, "box [%s] [%s] %s\n", box.caption.toUtf8().constData(),
                 box.text.toUtf8().constData(), IconName(box.icon));
  };
  bool dialogShown = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<qvui::UpgradeDialog*>(w); dialog && dialog->isVisible()) {
        dialogShown = true;
        dialog->reject();
      }
  });
  watch.start(5);

  const bool refused =
      RefuseIpv4Sockets() && ::socket(AF_INET, SOCK_STREAM, 0) < 0 && errno == EMFILE;
  CQVUpgradeApp app;
  const int code = qvui::RunApplication(app);
  std::fprintf(stderr, "sockets %s; boxes=%zu dialog=%s\n",
               refused ? "refused" : "NOT refused", closer.boxes().size(),
               dialogShown ? "yes" : "no");
  std::fflush(stderr);
  std::_Exit(code);
}

TEST(QtStartup, NoSocketShowsString103AndNoDialog) {
  if (kAuditArch == 0) GTEST_SKIP() << "no seccomp filter for this processor";
  EXPECT_EXIT(StartWithoutSockets(), ::testing::ExitedWithCode(1),
              "box \\[QVUpgrade\\] \\[Windows sockets initialization failed\\.\\] warning\n"
              "sockets refused; boxes=1 dialog=no");
}

}  // namespace
