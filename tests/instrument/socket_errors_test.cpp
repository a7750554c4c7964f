#include "instrument/socket_errors.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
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

// The table as a whole: 44 Windows Sockets codes, each with a sentence of its own that
// reads as one (a capital first, a full stop last), all within the Windows Sockets
// range; every other number, a native errno among them, falls back to one text.
TEST(SocketErrorText, FortyFourCodesEachWithASentenceOfItsOwn) {
  std::map<std::string, int> codeOfSentence;
  for (int code = -1; code <= 12000; ++code) {
    const std::string text = SocketErrorText(code);
    if (text == "Socket error.") continue;
    SCOPED_TRACE(code);
    EXPECT_TRUE((code >= 10004 && code <= 10109) || (code >= 11001 && code <= 11004));
    ASSERT_FALSE(text.empty());
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(text.front())));
    EXPECT_EQ(text.back(), '.');
    EXPECT_TRUE(codeOfSentence.emplace(text, code).second)
        << "\"" << text << "\" also stands for " << codeOfSentence[text];
  }
  EXPECT_EQ(codeOfSentence.size(), 44u);
}

// The sentences an engineer meets most, and the codes beside them that have none.
TEST(SocketErrorText, CommonCodesAndTheirNeighbours) {
  const struct {
    int code;
    const char* text;
  } rows[] = {
      {10004, "Interrupted function call."},
      {10013, "Permission denied."},
      {10048, "Address already in use."},
      {10054, "Connection reset by peer."},
      {10060, "Connection timed out."},
      {10061, "Connection refused."},
      {10065, "No route to host."},
      {11001, "Host not found."},
      {11004, "Valid name, no data record of requested type."},
      {0, "Socket error."},
      {10003, "Socket error."},
      {10059, "Socket error."},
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
