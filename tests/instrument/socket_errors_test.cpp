#include "instrument/socket_errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "instrument/error_box.h"
#include "instrument/tcp_comm.h"
#include "platform/socket.h"
#include "tests/instrument/channel_helpers.h"
#include "tests/support/recording_ui.h"

namespace {

using testing_support::ErrorBox;
using testing_support::RecordingUi;
using testing_support::SocketErrorBox;

TEST(SocketErrorText, EveryCodeHasItsSentence) {
  const struct {
    int code;
    const char* text;
  } rows[] = {
      {10004, "Interrupted function call."},
      {10013, "Permission denied."},
      {10014, "Bad address."},
      {10022, "Invalid argument."},
      {10024, "Too many open files."},
      {10035, "Resource temporarily unavailable."},
      {10036, "Operation now in progress."},
      {10037, "Operation already in progress."},
      {10038, "Socket operation on nonsocket."},
      {10039, "Destination address required."},
      {10040, "Message too long."},
      {10041, "Protocol wrong type for socket."},
      {10042, "Bad protocol option."},
      {10043, "Protocol not supported."},
      {10044, "Socket type not supported."},
      {10045, "Operation not supported."},
      {10046, "Protocol family not supported."},
      {10047, "Address family not supported by protocol family."},
      {10048, "Address already in use."},
      {10049, "Cannot assign requested address."},
      {10050, "Network is down."},
      {10051, "Network is unreachable."},
      {10052, "Network dropped connection on reset."},
      {10053, "Software caused connection abort."},
      {10054, "Connection reset by peer."},
      {10055, "No buffer space available."},
      {10056, "Socket is already connected."},
      {10057, "Socket is not connected."},
      {10058, "Cannot send after socket shutdown."},
      {10060, "Connection timed out."},
      {10061, "Connection refused."},
      {10064, "Host is down."},
      {10065, "No route to host."},
      {10067, "Too many processes."},
      {10091, "Network subsystem is unavailable."},
      {10092, "Winsock.dll version out of range."},
      {10093, "Successful WSAStartup not yet performed."},
      {10101, "Graceful shutdown in progress."},
      {10107, "System call failure."},
      {10109, "Class type not found."},
      {11001, "Host not found."},
      {11002, "Nonauthoritative host not found."},
      {11003, "This is a nonrecoverable error."},
      {11004, "Valid name, no data record of requested type."},
      // Codes without a sentence of their own, next to ones that have one.
      {0, "Socket error."},
      {-1, "Socket error."},
      {10003, "Socket error."},
      {10059, "Socket error."},
      {10062, "Socket error."},
      {10110, "Socket error."},
      {11005, "Socket error."},
      {54, "Socket error."},  // a native errno (ECONNRESET) is no Windows Sockets code
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    EXPECT_STREQ(SocketErrorText(row.code), row.text);
  }
}

TEST(ReportSocketError, ShowsTheThreadsLastErrorWithOptionalContext) {
  const struct {
    const char* name;
    int code;
    const char* context;
    const char* shown;
  } rows[] = {
      {"no context", 10054, nullptr, "Connection reset by peer."},
      {"context word", 10054, "Receive", "Connection reset by peer. : Receive"},
      {"empty context still adds the separator", 10061, "", "Connection refused. : "},
      {"no recorded error", 0, nullptr, "Socket error."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingUi ui;
    platform::SetLastSocketError(row.code);
    ReportSocketError(row.context);
    EXPECT_EQ(ui.Events(), SocketErrorBox(row.shown));
  }
}

// A host whose sound changes the thread's socket error, as a real system call might.
class ErrorChangingUi : public RecordingUi {
 public:
  void Beep(unsigned type) override {
    platform::SetLastSocketError(platform::kWsaEinval);
    RecordingUi::Beep(type);
  }
};

TEST(ReportSocketError, ReadsTheErrorBeforeTheBeep) {
  ErrorChangingUi ui;
  platform::SetLastSocketError(platform::kWsaEtimedout);
  ReportSocketError();
  EXPECT_EQ(ui.Boxes(), std::vector<std::string>{"Connection timed out."});
}

TEST(ReportSocketError, TheErrorBelongsToTheCallingThread) {
  RecordingUi ui;
  platform::SetLastSocketError(platform::kWsaEconnrefused);
  std::thread([] {
    platform::SetLastSocketError(platform::kWsaEhostunreach);
    ReportSocketError("Connect");
  }).join();
  ReportSocketError();
  EXPECT_EQ(ui.Boxes(),
            (std::vector<std::string>{"No route to host. : Connect", "Connection refused."}));
}

TEST(ShowError, StopSoundThenStopBox) {
  const struct {
    const char* name;
    std::function<void()> call;
    const char* shown;
  } rows[] = {
      {"plain text", [] { ShowError("Error: cannot Connect", platform::MB_ICONHAND); },
       "Error: cannot Connect"},
      {"string 103", [] { ShowError(IDS_SOCKETS_INIT_FAILED, platform::MB_ICONHAND); },
       "Windows sockets initialization failed."},
      {"string 104", [] { ShowError(IDS_CANNOT_READ_FILE, platform::MB_ICONHAND); },
       "Can not read the file."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingUi ui;
    row.call();
    EXPECT_EQ(ui.Events(), ErrorBox(row.shown));
  }
}

TEST(ShowError, TheStopSoundWhateverTheIcon) {
  RecordingUi ui;
  ShowError("note", platform::MB_ICONINFORMATION);
  EXPECT_EQ(ui.Events(), (std::vector<testing_support::UiEvent>{
                             {testing_support::UiEvent::kBeep, {}, {}, platform::MB_ICONHAND},
                             {testing_support::UiEvent::kBox, "note", upgrade::kApplicationName,
                              platform::MB_ICONINFORMATION}}));
}

TEST(LoadStringResource, UnknownEntryIsEmpty) { EXPECT_EQ(LoadStringResource(999), ""); }

}  // namespace
