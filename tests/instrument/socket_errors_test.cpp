/*
 * These tests check how socket error numbers become readable failures. SocketErrorText turns a
 * Windows Sockets code into a sentence, and any other number gets the text "Socket error.".
 * SocketFailure builds an instrument::Failure from the calling thread's last socket error. If a
 * step is given, it is added after " : ". ErrorFailure carries only its text, and
 * LoadStringResource looks up the program's strings by id.
 */
#include "instrument/socket_errors.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "instrument/failure.h"
#include "instrument/string_table.h"
#include "instrument/tcp_comm.h"
#include "platform/socket.h"
#include "tests/instrument/channel_helpers.h"

namespace {

// The table as a whole: 44 Windows Sockets codes, each with a sentence of its own that
// reads as one (a capital first, a full stop last), all within the Windows Sockets
// range; every other number, a native errno among them, falls back to one text.
TEST(SocketErrorText, FortyFourCodesEachWithASentenceOfItsOwn) {
  // Keyed by sentence, so emplace fails when a second code yields a text already seen, and the
  // message names the first code.
  std::map<std::string, int> codeOfSentence;
  // The scan includes -1, 0 and everything past 11004, so any sentence outside the two accepted
  // ranges is caught by the range check below.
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
  // Each accepted sentence is stored once, so the map's size is the number of codes that have a
  // sentence of their own.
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
    // EXPECT_STREQ compares the characters, not the pointers.
    EXPECT_STREQ(SocketErrorText(row.code), row.text);
  }
}

TEST(SocketFailure, TheThreadsLastErrorWithOptionalStep) {
  const struct {
    const char* name;
    int code;
    const char* step;
    const char* told;
  } rows[] = {
      {"no step", 10054, nullptr, "Connection reset by peer."},
      {"step word", 10054, "Receive", "Connection reset by peer. : Receive"},
      {"empty step still adds the separator", 10061, "", "Connection refused. : "},
      {"no recorded error", 0, nullptr, "Socket error."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The code is set first because SocketFailure reads the thread's last error and takes no code
    // itself; for example, 10061 with step "" gives "Connection refused. : ".
    platform::SetLastSocketError(row.code);
    const instrument::Failure failure = instrument::SocketFailure(row.step);
    EXPECT_EQ(failure.kind, instrument::Failure::Kind::kSocketError);
    EXPECT_EQ(failure.systemCode, row.code);
    // A null step is kept as an empty string.
    EXPECT_EQ(failure.step, row.step ? row.step : "");
    EXPECT_EQ(failure.text, row.told);
  }
}

TEST(SocketFailure, TheErrorBelongsToTheCallingThread) {
  // The main thread records refused and the worker records host unreachable; each failure shows
  // only its own thread's code.
  platform::SetLastSocketError(platform::kWsaEconnrefused);
  instrument::Failure onWorker;
  std::thread([&onWorker] {
    platform::SetLastSocketError(platform::kWsaEhostunreach);
    onWorker = instrument::SocketFailure("Connect");
  }).join();
  EXPECT_EQ(onWorker.text, "No route to host. : Connect");
  EXPECT_EQ(instrument::SocketFailure().text, "Connection refused.");
}

TEST(ErrorFailure, CarriesItsTextAndNoCode) {
  const instrument::Failure failure = instrument::ErrorFailure("Error: cannot Connect");
  EXPECT_EQ(failure.kind, instrument::Failure::Kind::kError);
  EXPECT_EQ(failure.systemCode, 0);
  EXPECT_EQ(failure.text, "Error: cannot Connect");
}

TEST(LoadStringResource, TheProgramsStrings) {
  EXPECT_EQ(LoadStringResource(IDS_SOCKETS_INIT_FAILED), "Windows sockets initialization failed.");
  EXPECT_EQ(LoadStringResource(IDS_CANNOT_READ_FILE), "Can not read the file.");
}

// No program string has id 999.
TEST(LoadStringResource, UnknownEntryIsEmpty) { EXPECT_EQ(LoadStringResource(999), ""); }

}  // namespace
