/*
 * Builds Failure values from a client's own text or from the thread's last socket error, and
 * passes them to a reporter only when one is set.
 */
#include "instrument/failure.h"

#include <utility>

#include "instrument/socket_errors.h"
#include "platform/socket.h"

namespace instrument {

Failure ErrorFailure(std::string text) {
  Failure failure;
  failure.text = std::move(text);
  return failure;
}

Failure SocketFailure(const char* step) {
  Failure failure;
  failure.kind = Failure::Kind::kSocketError;
  // Read first, before the text is built, so that no later call can change the code.
  failure.systemCode = platform::LastSocketError();
  failure.text = SocketErrorText(failure.systemCode);
  if (step != nullptr) {
    failure.step = step;
    failure.text += " : ";
    failure.text += step;
  }
  return failure;
}

void Report(const FailureReporter& reporter, const Failure& failure) {
  if (reporter) reporter(failure);
}

}  // namespace instrument
