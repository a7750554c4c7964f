// The run's reporter: what the user sees and hears of a failure of the instrument's
// clients.
#include "upgrade/failure_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ftp/ftp_comm.h"
#include "instrument/failure.h"
#include "instrument/tcp_comm.h"
#include "instrument/string_table.h"
#include "platform/interrupt.h"
#include "platform/socket.h"
#include "tests/support/recording_ui.h"
#include "tests/support/sim_fixture.h"

namespace {

using testing_support::ErrorBox;
using testing_support::RecordingUi;
using testing_support::SocketErrorBox;
using testing_support::UiEvent;

TEST(ReportFailure, SoundThenStopBox) {
  const struct {
    const char* name;
    instrument::Failure failure;
    std::vector<UiEvent> shown;
  } rows[] = {
      {"plain error: the stop sound", instrument::ErrorFailure("Error: cannot Connect"),
       ErrorBox("Error: cannot Connect")},
      {"string 104", instrument::ErrorFailure(LoadStringResource(IDS_CANNOT_READ_FILE)),
       ErrorBox("Can not read the file.")},
      {"socket error: the exclamation sound",
       [] {
         platform::SetLastSocketError(platform::kWsaEtimedout);
         return instrument::SocketFailure("Receive");
       }(),
       SocketErrorBox("Connection timed out. : Receive")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingUi ui;
    upgrade::ReportFailure(row.failure);
    EXPECT_EQ(ui.Events(), row.shown);
  }
}

// After an interrupt every failure is the interrupt's, which the run reports once.
TEST(ReportFailure, NothingAfterAnInterrupt) {
  RecordingUi ui;
  platform::RequestInterrupt(2);
  upgrade::ReportFailure(instrument::ErrorFailure("Error: cannot Send"));
  platform::ClearInterruptRequest();
  EXPECT_TRUE(ui.Events().empty());
}

// A connection may take the whole connect bound: the wait cursor is up for it, and
// still up while its failure is shown.
TEST(ConnectUnderWaitCursor, FailureIsShownInsideTheWaitCursor) {
  const std::string address = testing_support::UnusedLoopbackAddress();
  const UiEvent begin{UiEvent::kWaitBegin, {}, {}, 0};
  const UiEvent end{UiEvent::kWaitEnd, {}, {}, 0};
  auto inCursor = [&](std::vector<UiEvent> box) {
    box.insert(box.begin(), begin);
    box.push_back(end);
    return box;
  };
  {
    RecordingUi ui;
    CTCPComm tcp;
    tcp.SetFailureReporter(&upgrade::ReportFailure);
    EXPECT_FALSE(upgrade::ConnectUnderWaitCursor(tcp, address));
    EXPECT_EQ(ui.Events(), inCursor(ErrorBox("Cannot connect to \"" + address + "\"")));
  }
  {
    RecordingUi ui;
    CFtpComm ftp;
    ftp.SetFailureReporter(&upgrade::ReportFailure);
    EXPECT_FALSE(upgrade::ConnectUnderWaitCursor(ftp, address));
    EXPECT_EQ(ui.Events(), inCursor(SocketErrorBox("Connection refused. : Connect")));
  }
}

}  // namespace
