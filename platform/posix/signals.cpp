// Termination requests: SIGTERM, SIGINT and SIGHUP (the terminal closed, the ssh
// connection dropped), taken synchronously by one waiting thread; for programs that run until they are told to stop (the simulator), and as
// the interrupt request of the upgrade tool's programs (interrupt.h).
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <mutex>

#include "platform/interrupt.h"
#include "platform/thread.h"

namespace platform {

namespace {
sigset_t TerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}
// Whether `later`, taken after `first` had already asked the process to stop, ends it
// at once. Only a second Ctrl+C does: the user at the terminal will not wait. A
// repeated SIGTERM or SIGHUP is the same request again (timeout(1) sends SIGTERM to
// the program and then to its whole process group; a service manager may send it to
// every process of the service), and the run goes on ending in order, with its
// document and its log's outcome. A SIGINT that one sender sent twice by kill() is such
// a repetition too (`timeout -s INT` does it); a typed Ctrl+C comes from the terminal
// (SI_KERNEL), or a user's kill comes from another process.
bool EndsAtOnce(const siginfo_t& first, const siginfo_t& later) {
  if (later.si_signo != SIGINT) return false;
  const bool sentByKill = later.si_code == SI_USER || later.si_code == SI_QUEUE;
  const bool sameSender = first.si_code == later.si_code && first.si_pid == later.si_pid;
  return !(sentByKill && sameSender);
}

}  // namespace

void BlockTerminationSignals() {
  sigset_t set = TerminationSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int WaitForTerminationSignal() {
  sigset_t set = TerminationSignals();
  int signal = 0;
  while (sigwait(&set, &signal) != 0) {
  }
  return signal;
}

void WatchInterrupts() {
  static std::once_flag once;
  std::call_once(once, [] {
    // A closed pipe or terminal on standard output or error (the program's output
    // read by `head`, a terminal gone) must not end an upgrade in the middle: the
    // write fails instead, and the run goes on to its end, its log and its document.
    ::signal(SIGPIPE, SIG_IGN);
    BlockTerminationSignals();
    StartDetachedThread([] {
      siginfo_t first{};
      for (;;) {
        siginfo_t info{};
        const sigset_t set = TerminationSignals();
        if (::sigwaitinfo(&set, &info) < 0) continue;
        if (!InterruptRequested()) {
          first = info;
          RequestInterrupt(info.si_signo);
          continue;
        }
        if (!EndsAtOnce(first, info)) continue;  // the run is already ending in order
        // The user will not wait for the orderly end. The process ends by the signal
        // itself, as it would have without this watcher; the system closes its
        // sockets, and an armed data connection goes out with a reset.
        const int signal = info.si_signo;
        ::signal(signal, SIG_DFL);
        sigset_t own;
        sigemptyset(&own);
        sigaddset(&own, signal);
        pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
        raise(signal);
        _exit(InterruptExitStatus(signal));
      }
    });
  });
}

// The process ends by itself once its runs have ended; nobody waits for it here.
void InterruptHandled() {}

}  // namespace platform
