// Where a failure of the instrument's clients becomes what the user sees and hears.
// The command channel and the FTP client return what failed as values (see
// instrument/failure.h) and show nothing; every channel of a run hands its failures
// here (see CQVUpgradeDlg::PrepareChannel), on the thread they happen on, so that a
// transfer worker's box still comes in the order its failure happened. The wait
// cursor of a connection is the run's as well.
#pragma once

#include <string>

#include "instrument/failure.h"

class CTCPComm;
class CFtpComm;

namespace upgrade {

// The sound, then the application's box with the failure's text and the stop icon:
// the exclamation sound for a socket error, the stop sound for any other failure.
// Nothing after an interrupt: every failure then is the interrupt's, which the run
// reports once. May be called on a worker thread (the run's host shows the box).
void ReportFailure(const instrument::Failure& failure);

// Connects `channel` to `host` under the wait cursor: a connection may take the
// whole connect bound, and its failure is shown while the cursor is still up.
bool ConnectUnderWaitCursor(CTCPComm& channel, const std::string& host);
bool ConnectUnderWaitCursor(CFtpComm& channel, const std::string& host);

}  // namespace upgrade
