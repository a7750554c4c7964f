// The simulated instrument's FTP server seen by a plain client: the account, the
// order of commands, and the directory handling that the upgrade tool relies on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/socket.h"
#include "tests/ftp/ftp_test_support.h"
#include "tests/support/line_client.h"

namespace {

using testing_support::SimInstrument;

// A bare control connection: one command line out, one reply line back.
class RawControl : public testing_support::LineClient {
 public:
  explicit RawControl(const std::string& address) : LineClient(address, kFtpControlPort) {
    if (connected()) greeting_ = Line();
  }
  const std::string& greeting() const { return greeting_; }

 private:
  std::string greeting_;
};

// The code of a reply line.
std::string Code(const std::string& reply) { return reply.substr(0, 3); }

TEST(FtpServerTest, OnlyTheBuiltInAccountLogsIn) {
  SimInstrument instrument;
  struct Row {
    const char* user;
    const char* password;
    const char* passCode;
  };
  const Row rows[] = {
      {"bramel", "vellori38", "230"},
      {"bramel", "wrong", "530"},
      {"someone", "vellori38", "530"},
      {"BRAMEL", "vellori38", "530"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.user) + " / " + row.password);
    RawControl control(instrument.address());
    EXPECT_EQ(Code(control.greeting()), "220");
    EXPECT_EQ(Code(control.Ask("TYPE I")), "530");  // nothing before the login
    EXPECT_EQ(Code(control.Ask(std::string("USER ") + row.user)), "331");
    EXPECT_EQ(Code(control.Ask(std::string("PASS ") + row.password)), row.passCode);
    EXPECT_EQ(Code(control.Ask("QUIT")), "221");
  }
}

TEST(FtpServerTest, CommandsAreAnsweredByTheirRules) {
  SimInstrument instrument;
  std::filesystem::create_directories(instrument.OnDrive("SYSTEM/KMR5"));
  RawControl control(instrument.address());
  ASSERT_EQ(Code(control.Ask("USER bramel")), "331");
  ASSERT_EQ(Code(control.Ask("PASS vellori38")), "230");
  struct Row {
    const char* command;
    const char* code;
  };
  const Row rows[] = {
      {"STOR /F0:/a.bin", "503"},  // no data port announced yet
      {"PORT 127,0,0,1,0", "501"},
      {"PORT 127,0,0,1,0,256", "501"},
      {"PORT 127,0,0,1,0,20", "200"},
      {"TYPE I", "200"},
      {"TYPE E", "504"},
      {"CWD /F0:", "250"},
      {"CWD /F0:/", "250"},
      {"CWD SYSTEM", "250"},       // relative to /F0:
      {"CWD KMR5", "250"},         // relative to /F0:/SYSTEM
      {"CWD ..", "250"},           // back to /F0:/SYSTEM
      {"CWD /F0:/SYSTEM/KMR5", "250"},
      {"CWD /F0:/..", "550"},      // never above the drive
      {"CWD /F1:", "550"},
      {"CWD /F0:/MISSING", "550"},
      {"STOR /F0:/MISSING/a.bin", "550"},
      {"STOR /F0:", "553"},
      {"LIST", "502"},
      {"QUIT", "221"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    EXPECT_EQ(Code(control.Ask(row.command)), row.code);
  }
}

}  // namespace
