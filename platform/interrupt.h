// The request to stop that the user or the system gives a whole program: SIGINT
// (Ctrl+C), SIGTERM and SIGHUP (the terminal or the ssh session gone) on POSIX
// systems; Ctrl+C, Ctrl+Break, closing the console and
// the end of the session on Windows. Such a request is made to the process, not to
// one run, so it is kept once per process.
//
// Once requested, every socket wait of the layer fails at its next slice with
// kWsaEintr (see socket.h), so each run unwinds along its own failure path: a
// transfer worker resets its data connection, the run writes its outcome, and the
// program ends with InterruptExitStatus().
#pragma once

namespace platform {

// The number of the POSIX signal that asked the process to stop (SIGINT, SIGTERM or
// SIGHUP;
// on Windows the signal that means the same), or 0 while none has.
int InterruptSignal();
bool InterruptRequested();
// Records a request (the first one is kept). Called by the watcher below, by a
// window that learns that the session ends, and by tests.
void RequestInterrupt(int signal);
// For tests of one layer only: forgets the request.
void ClearInterruptRequest();
// The exit status a shell expects of a program stopped by `signal`: 128 + the
// signal's number (130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP).
int InterruptExitStatus(int signal);

// Starts watching for the requests; call it once, at the very start of main, before
// any other thread exists. POSIX: SIGINT, SIGTERM and SIGHUP are blocked in every
// thread and one thread takes them with sigwait; SIGPIPE is ignored, so that a write
// to a closed pipe fails instead of ending the process. Windows: a console control handler. The first
// request is recorded. On POSIX only a second Ctrl+C (a SIGINT from the terminal or
// from another sender than the first's) ends the process at once; a repeated SIGTERM
// or SIGHUP, or one sender's SIGINT twice (timeout(1) signals the program and then its
// process group), is the same request again and the run goes on ending in order. On
// Windows a second request ends the process at once. An armed data connection is
// still reset by the system, see Socket::SetResetOnClose.
void WatchInterrupts();
// Tells the watcher that the program has ended its runs in order. On Windows the
// handler of a closing console (or a session's end) waits for this, within the few
// seconds the system gives it, before it lets the system end the process.
void InterruptHandled();

}  // namespace platform
