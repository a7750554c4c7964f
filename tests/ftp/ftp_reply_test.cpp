// The FTP client's pure protocol parts: judging a reply line, telling where a
// multi-line reply ends, the data-port announcement, and what the engineer is told
// when the data port cannot be used.
#include <gtest/gtest.h>

#include <string>

#include "ftp/ftp_comm.h"
#include "platform/socket.h"

namespace {

TEST(FtpReplyTest, OnlyTheFirstNonBlankCharacterJudgesAReply) {
  struct Row {
    const char* line;
    bool negative;
    const char* stripped;
  };
  const Row rows[] = {
      {"220 QV450 FTP server ready.", false, "220 QV450 FTP server ready."},
      {"150 Opening BINARY mode data connection.", false,
       "150 Opening BINARY mode data connection."},
      {"331 Password required.", false, "331 Password required."},
      {"421 Service not available.", true, "421 Service not available."},
      {"550 Permission denied.", true, "550 Permission denied."},
      {"   550 Requested action not taken.", true, "550 Requested action not taken."},
      {"\t\v\f 425 Can't open data connection.", true, "425 Can't open data connection."},
      {"", false, ""},
      {"   ", false, ""},
      {"Welcome", false, "Welcome"},
      {"4", true, "4"},
      {"6xx nonsense", false, "6xx nonsense"},
      {"0 5", false, "0 5"},
      {"-550 not a code", false, "-550 not a code"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("line \"") + row.line + "\"");
    EXPECT_EQ(ftp::IsNegativeReply(row.line), row.negative);
    EXPECT_EQ(ftp::StripLeadingBlanks(row.line), row.stripped);
  }
}

// A multi-line reply opens with "ddd-" and ends at the first line "ddd " of the same
// code; the lines between are free text, digits and other codes included.
TEST(FtpReplyTest, MultiLineReplyOpensWithCodeAndHyphenAndEndsAtTheSameCodeAndBlank) {
  struct Opening {
    const char* line;
    const char* code;
  };
  const Opening openings[] = {
      {"220-Welcome", "220"},         {"230-", "230"},
      {"  451-Aborted", "451"},       {"220 Ready.", ""},
      {"220", ""},                    {"22-x", ""},
      {"2a0-x", ""},                  {"-220-x", ""},
      {"", ""},                       {"Welcome-", ""},
  };
  for (const Opening& row : openings) {
    SCOPED_TRACE(std::string("first line \"") + row.line + "\"");
    EXPECT_EQ(ftp::MultiLineReplyCode(row.line), row.code);
  }
  struct Closing {
    const char* code;
    const char* line;
    bool ends;
  };
  const Closing closings[] = {
      {"220", "220 Ready.", true},     {"220", "220", true},
      {"220", "220-more", false},      {"220", "221 Bye.", false},
      {"220", " 220 Ready.", false},   {"220", "2201 x", false},
      {"220", "Text 220 x", false},    {"220", "", false},
      {"451", "451 Local error.", true},
  };
  for (const Closing& row : closings) {
    SCOPED_TRACE(std::string(row.code) + " / \"" + row.line + "\"");
    EXPECT_EQ(ftp::EndsMultiLineReply(row.code, row.line), row.ends);
  }
}

TEST(FtpReplyTest, PortCommandNamesAddressBytesInNetworkOrderThenThePort) {
  struct Row {
    std::uint32_t address;
    unsigned port;
    const char* command;
  };
  const Row rows[] = {
      {0x0A000007, 20, "PORT 10,0,0,7,0,20"},
      {0xC0A8010A, 20, "PORT 192,168,1,10,0,20"},
      {0x7F000001, 0x1234, "PORT 127,0,0,1,18,52"},
      {0xFFFFFFFF, 65535, "PORT 255,255,255,255,255,255"},
      {0x00000000, 0, "PORT 0,0,0,0,0,0"},
      {0x7F000001, 0x10014, "PORT 127,0,0,1,0,20"},  // only the low 16 bits count
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    EXPECT_EQ(ftp::PortCommand(row.address, row.port), row.command);
  }
}

// Port 20 that cannot be taken names its cause and the remedy for the system the
// program runs on; a failure the advice cannot explain keeps the bare line.
TEST(FtpDataPortAdviceTest, EachCauseGetsItsRemedyOnItsSystem) {
  using ftp::DataPortSystem;
  const std::string inUse = "Port 20 of this PC is in use by another program";
  const std::string privileged = "setcap cap_net_bind_service=+ep /opt/qv/qvupgrade-cli";
  struct Row {
    int code;
    DataPortSystem system;
    std::string contains;  // "" : no advice at all
  };
  const Row rows[] = {
      {platform::kWsaEacces, DataPortSystem::kPosix, privileged},
      {platform::kWsaEaddrinuse, DataPortSystem::kPosix, inUse},
      {platform::kWsaEaddrinuse, DataPortSystem::kWindows, inUse},
      // Windows' answer to a port held exclusively by another program.
      {platform::kWsaEacces, DataPortSystem::kWindows, inUse},
      {platform::kWsaEaddrnotavail, DataPortSystem::kPosix, ""},
      {platform::kWsaEmfile, DataPortSystem::kWindows, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.code) +
                 (row.system == DataPortSystem::kWindows ? " on Windows" : " on POSIX"));
    const std::string advice =
        ftp::DataPortBindAdvice(row.code, row.system, "/opt/qv/qvupgrade-cli");
    if (row.contains.empty()) {
      EXPECT_EQ(advice, "");
    } else {
      EXPECT_NE(advice.find(row.contains), std::string::npos) << advice;
      // Every remedy also names the way around a fixed port.
      EXPECT_NE(advice.find("--ftp-data-port any"), std::string::npos) << advice;
    }
    // The capability belongs to Linux: Windows is never told to run setcap.
    if (row.system == DataPortSystem::kWindows) {
      EXPECT_EQ(advice.find("setcap"), std::string::npos);
    }
  }
}

TEST(FtpDataPortAdviceTest, AMissingDataConnectionNamesItsBoundAndTheFirewall) {
  EXPECT_NE(ftp::DataConnectionTimeoutAdvice(30000).find("within 30 s. A firewall on this PC"),
            std::string::npos);
  EXPECT_NE(ftp::DataConnectionTimeoutAdvice(400).find("within 400 ms."), std::string::npos);
}

// The advice names the port the client was given, not the instrument's default.
TEST(FtpDataPortAdviceTest, TheAdviceNamesThePortInUse) {
  EXPECT_NE(ftp::DataPortBindAdvice(platform::kWsaEaddrinuse, ftp::DataPortSystem::kPosix, "", 2121)
                .find("Port 2121 of this PC"),
            std::string::npos);
  EXPECT_NE(ftp::DataConnectionTimeoutAdvice(400, 40123).find("to port 40123 of this PC"),
            std::string::npos);
}

// --ftp-data-port: "any" or a port 1-65535 in plain decimal digits.
TEST(FtpDataPortParseTest, AnyOrAPortNumber) {
  struct Row {
    const char* text;
    std::optional<unsigned> port;
  };
  const Row rows[] = {
      {"any", ftp::kAnyDataPort}, {"20", 20u},         {"1", 1u},
      {"65535", 65535u},          {"02121", 2121u},    {"0", std::nullopt},
      {"65536", std::nullopt},    {"999999", std::nullopt}, {"", std::nullopt},
      {"-1", std::nullopt},       {"+20", std::nullopt}, {"20 ", std::nullopt},
      {"ANY", std::nullopt},      {"0x14", std::nullopt},
      // Any count of leading zeros: the digits after them decide.
      {"000020", 20u},            {"00000000065535", 65535u}, {"000000", std::nullopt},
      {"0065536", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("\"") + row.text + "\"");
    EXPECT_EQ(ftp::ParseFtpDataPort(row.text), row.port);
  }
}

}  // namespace
