// Termination requests: SIGTERM, SIGINT and SIGHUP (the terminal closed, the ssh
// connection dropped), taken synchronously by one waiting thread; for programs that run until they are told to stop (the simulator), and as
// the interrupt request of the upgrade tool's programs (interrupt.h).
#include <signal.h>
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
      for (;;) {
        const int signal = WaitForTerminationSignal();
        if (!InterruptRequested()) {
          RequestInterrupt(signal);
          continue;
        }
        // A second request: the user will not wait for the orderly end. The process
        // ends by the signal itself, as it would have without this watcher; the
        // system closes its sockets, and an armed data connection goes out with a
        // reset.
        ::signal(signal, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, signal);
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        raise(signal);
        _exit(InterruptExitStatus(signal));
      }
    });
  });
}

// The process ends by itself once its runs have ended; nobody waits for it here.
void InterruptHandled() {}

}  // namespace platform
