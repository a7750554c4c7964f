/*
 * Turns a channel failure into a sound and a stop box, and wraps each channel's connect in a wait
 * cursor so that a failed connect is reported while the cursor is still up.
 */
#include "upgrade/failure_report.h"

#include "ftp/ftp_comm.h"
#include "instrument/tcp_comm.h"
#include "platform/interrupt.h"
#include "platform/ui.h"

namespace upgrade {

void ReportFailure(const instrument::Failure& failure) {
  if (platform::InterruptRequested()) return;
  const bool socket = failure.kind == instrument::Failure::Kind::kSocketError;
  platform::Ui().Beep(socket ? platform::MB_ICONEXCLAMATION : platform::MB_ICONHAND);
  platform::AppMessageBox(failure.text, platform::MB_OK | platform::MB_ICONHAND);
}

bool ConnectUnderWaitCursor(CTCPComm& channel, const std::string& host) {
  // The cursor object lives until Connect returns, so it covers the whole connect bound and any
  // box the failure raises.
  platform::WaitCursor wait;
  return channel.Connect(host);
}

bool ConnectUnderWaitCursor(CFtpComm& channel, const std::string& host) {
  platform::WaitCursor wait;
  return channel.Connect(host.c_str());
}

}  // namespace upgrade
