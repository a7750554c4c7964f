// What a client of the instrument could not do, as a value: which step failed, the
// system's code for it, and the text the user is told. The clients of this folder and
// of ftp/ show nothing themselves; each failure goes, the moment it happens and on
// the thread it happens on, to the reporter the channel's owner gave it. The run's
// reporter (upgrade/failure_report.h) decides the sound, the box and whether an
// interrupted run shows it at all; a channel without a reporter stays silent.
#pragma once

#include <functional>
#include <string>

namespace instrument {

struct Failure {
  enum class Kind {
    kError,        // a failure the client words itself
    kSocketError,  // a socket operation failed: `systemCode` says why
  };
  Kind kind = Kind::kError;
  // The operation that failed, as the socket error's text names it ("Receive",
  // "Connect"); "" when the text names none.
  std::string step;
  // The Windows Sockets code of a socket error (0: none was recorded).
  int systemCode = 0;
  // What the user is told.
  std::string text;
};

// A failure worded by the client.
Failure ErrorFailure(std::string text);
// The calling thread's last socket error: its text, then " : " and `step` when one
// is given. The code is read here, before anything else can disturb it.
Failure SocketFailure(const char* step = nullptr);

// Where a channel hands its failures; may be called on a worker thread.
using FailureReporter = std::function<void(const Failure&)>;
// Hands `failure` to `reporter`, when there is one.
void Report(const FailureReporter& reporter, const Failure& failure);

}  // namespace instrument
