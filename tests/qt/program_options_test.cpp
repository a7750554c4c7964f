// The QVUpgrade program's command line as a shell or a build step meets it: --help and
// --version answer without a display (help2man runs them on a build machine that has
// none), a wrong address or option is a usage error with exit status 2 and no window.
// "No display" is made strict: the X11 platform is asked for and DISPLAY is unset, so
// the program would abort if it started the toolkit before answering.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/support/sim_fixture.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

struct Outcome {
  int status = -1;
  std::string out, err;
};

Outcome RunProgram(const std::string& arguments, const std::string& platform) {
  TempDir dir;
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=" + platform +
                              " '" QV_DIALOG_PROGRAM "' " + arguments + " >'" + dir.path() +
                              "/out' 2>'" + dir.path() + "/err' </dev/null";
  const int raw = std::system(command.c_str());
  Outcome outcome;
  outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  outcome.out = ReadFile(dir.path() + "/out");
  outcome.err = ReadFile(dir.path() + "/err");
  return outcome;
}

TEST(QtProgramOptions, AnswersAndRefusalsComeBeforeAnyWindow) {
  struct Row {
    const char* name;
    const char* arguments;
    const char* platform;  // xcb without a display: the toolkit must not start
    int status;
    const char* outStart;  // "" : nothing on standard output
    const char* errPart;   // "" : nothing on standard error
  };
  const Row rows[] = {
      {"help", "--help", "xcb", 0, "Usage: QVUpgrade", ""},
      {"version", "--version", "xcb", 0, "QVUpgrade ", ""},
      {"help after an address", "--ip 127.0.0.52 --help", "xcb", 0, "Usage: QVUpgrade", ""},
      {"field above 255", "--ip 127.0.0.256", "xcb", 2, "", "QVUpgrade: --ip"},
      {"three fields", "--ip 127.0.1", "xcb", 2, "", "QVUpgrade: --ip"},
      {"a name", "--ip localhost", "xcb", 2, "", "QVUpgrade: --ip"},
      {"no address after --ip", "--ip", "xcb", 2, "", "QVUpgrade: --ip"},
      // Left for the toolkit by the first reading, refused once Qt has taken its own.
      {"unknown option", "--ip 127.0.0.52 --bogus", "offscreen", 2, "", "QVUpgrade: unknown option --bogus"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Outcome outcome = RunProgram(row.arguments, row.platform);
    EXPECT_EQ(outcome.status, row.status) << outcome.err;
    EXPECT_EQ(outcome.out.rfind(row.outStart, 0), 0u) << outcome.out;
    if (*row.outStart == '\0') {
      EXPECT_EQ(outcome.out, "");
    }
    if (*row.errPart == '\0') {
      EXPECT_EQ(outcome.err, "");
    } else {
      // (Qt may have warned before the refusal on the offscreen platform.)
      EXPECT_NE(outcome.err.find(row.errPart), std::string::npos) << outcome.err;
      EXPECT_NE(outcome.err.find("Try 'QVUpgrade --help'."), std::string::npos) << outcome.err;
    }
  }
}

}  // namespace
