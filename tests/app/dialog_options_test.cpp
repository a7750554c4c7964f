// The dialog program's command line: --ip, --package, --help, --version, and what is
// left to the toolkit.
#include "app/dialog_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "qv_version.h"
#include "tests/support/sim_fixture.h"

namespace {

// Builds an argv the way main receives it and hands it to ParseDialogOptions. The vector is taken
// by value, so the program name inserted here never reaches the caller's rows. On failure the
// result is empty and error holds the message.
std::optional<app::DialogOptions> Parse(std::vector<const char*> args, bool leaveUnknown,
                                        std::string& error) {
  // Argument zero is the program name, so each row lists only the words that follow it, as a user
  // would type them.
  args.insert(args.begin(), "QVUpgrade");
  // argc is an int while size() is unsigned. The vector stays alive for the whole call, so the
  // pointer from data() stays valid.
  return app::ParseDialogOptions(static_cast<int>(args.size()), args.data(), leaveUnknown, error);
}

TEST(DialogOptionsTest, AddressAndPackage) {
  using std::nullopt;
  // An empty optional means the option was not given at all.
  const struct {
    const char* name;
    std::vector<const char*> args;
    std::optional<std::string> address, package;
  } rows[] = {
      {"none", {}, nullopt, nullopt},
      {"both, separate", {"--ip", "192.168.1.5", "--package", "/srv/release 5.6"},
       "192.168.1.5", "/srv/release 5.6"},
      {"both, joined", {"--ip=10.0.0.7", "--package=C:\\Release"}, "10.0.0.7", "C:\\Release"},
      {"the last one counts", {"--ip", "10.0.0.1", "--ip", "10.0.0.2", "--package", "a",
                               "--package", "b"}, "10.0.0.2", "b"},
      {"written plainly", {"--ip", "192.168.001.005"}, "192.168.1.5", nullopt},
  };
  for (const auto& row : rows) {
    // Names the row in any failure message, because the loop shares one test body.
    SCOPED_TRACE(row.name);
    // The mode only decides what happens to words the dialog does not know, so its own options
    // must read the same either way.
    for (bool leaveUnknown : {false, true}) {
      std::string error;
      const auto options = Parse(row.args, leaveUnknown, error);
      // ASSERT stops here rather than dereferencing an empty optional, and prints the parser's
      // reason.
      ASSERT_TRUE(options) << error;
      EXPECT_EQ(options->address, row.address);
      EXPECT_EQ(options->package, row.package);
      EXPECT_FALSE(options->help || options->version);
    }
  }
}

TEST(DialogOptionsTest, UsageErrors) {
  const struct {
    const char* name;
    std::vector<const char*> args;
    const char* error;
  } rows[] = {
      {"three fields", {"--ip", "10.0.0"}, "--ip: \"10.0.0\" is no IPv4 address"},
      {"a field too large", {"--ip", "10.0.0.256"}, "is no IPv4 address"},
      {"a blank field", {"--ip", "10..0.1"}, "\"10..0.1\" is no IPv4 address"},
      {"a name", {"--ip", "qv450.lab"}, "is no IPv4 address"},
      {"no address", {"--ip", "0.0.0.0"}, "no address given"},
      {"multicast", {"--ip", "224.0.0.1"}, "a multicast address names no instrument"},
      {"broadcast", {"--ip", "255.255.255.255"}, "from 240.0.0.0 up"},
      {"no value", {"--ip"}, "--ip needs a value"},
      {"empty value", {"--ip", ""}, "--ip needs a value"},
      {"empty joined value", {"--package="}, "--package needs a value"},
      {"package without folder", {"--ip", "10.0.0.1", "--package"}, "--package needs a value"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The dialog's own options are wrong however the rest is read.
    for (bool leaveUnknown : {false, true}) {
      std::string error;
      EXPECT_FALSE(Parse(row.args, leaveUnknown, error));
      // find returns npos when the expected text is absent; the actual message is printed for
      // comparison.
      EXPECT_NE(error.find(row.error), std::string::npos) << error;
    }
  }
}

// The same words pass the lenient reading, which leaves -style fusion to the toolkit and still
// takes --ip, and fail the strict one at the first unknown option. With two bare words, the first
// is taken as the package and the second is refused.
TEST(DialogOptionsTest, OtherArgumentsAreTheToolkitsOrErrors) {
  const std::vector<const char*> args = {"-style", "fusion", "--ip", "10.0.0.9"};
  std::string error;
  const auto lenient = Parse(args, true, error);
  ASSERT_TRUE(lenient) << error;
  EXPECT_EQ(lenient->address, "10.0.0.9");
  EXPECT_FALSE(Parse(args, false, error));
  EXPECT_EQ(error, "unknown option -style");
  // error already holds the earlier message, and the exact match below shows that a new failure
  // replaces it rather than appending to it.
  EXPECT_FALSE(Parse({"/srv/release", "stray"}, false, error));
  EXPECT_EQ(error, "unexpected argument stray");
  // The usage error text puts the program name before the message and adds a line pointing to
  // --help.
  EXPECT_EQ(app::DialogUsageErrorText(error),
            "QVUpgrade: unexpected argument stray\nTry 'QVUpgrade --help'.\n");
}

// The menu entry runs "QVUpgrade %f": a folder dropped on it arrives alone, and
// nothing at all when none was dropped. Either way the dialog opens.
TEST(DialogOptionsTest, AFolderNamedAloneIsThePackage) {
  using std::nullopt;
  // A bare word becomes the package wherever it stands relative to --ip. A --package that comes
  // later replaces it, by the same last-one-counts rule.
  const struct {
    const char* name;
    std::vector<const char*> args;
    std::optional<std::string> address, package;
  } rows[] = {
      {"nothing dropped", {}, nullopt, nullopt},
      {"a folder dropped", {"/home/e/QV450 Release 5.6"}, nullopt, "/home/e/QV450 Release 5.6"},
      {"with an address", {"--ip", "10.0.0.7", "/srv/release"}, "10.0.0.7", "/srv/release"},
      {"before the address", {"/srv/release", "--ip=10.0.0.7"}, "10.0.0.7", "/srv/release"},
      {"a later --package counts", {"/srv/a", "--package", "/srv/b"}, nullopt, "/srv/b"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string error;
    const auto options = Parse(row.args, false, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->address, row.address);
    EXPECT_EQ(options->package, row.package);
  }
  // The first reading leaves words to the toolkit ("-style fusion"): only the reading
  // after the toolkit has taken its own options takes a folder.
  std::string error;
  // In lenient mode fusion is left alone as the value of a toolkit option and is not taken as a
  // folder.
  const auto lenient = Parse({"-style", "fusion"}, true, error);
  ASSERT_TRUE(lenient) << error;
  EXPECT_EQ(lenient->package, nullopt);
}

// Once --help or --version is read, whatever follows is not checked: a bad --ip, an unknown
// --bogus and a valueless --ip all still succeed.
TEST(DialogOptionsTest, HelpAndVersionAnswerWhateverFollows) {
  std::string error;
  const auto help = Parse({"--help", "--ip", "nonsense", "--bogus"}, false, error);
  ASSERT_TRUE(help) << error;
  EXPECT_TRUE(help->help);
  const auto version = Parse({"--package", "p", "--version", "--ip"}, false, error);
  ASSERT_TRUE(version) << error;
  EXPECT_TRUE(version->version);
  EXPECT_EQ(app::DialogVersionText(), std::string("QVUpgrade ") + kToolVersion + "\n");
  // An option wrong before --help is still wrong: options are read in order.
  EXPECT_FALSE(Parse({"--ip", "1.2.3", "--help"}, false, error));
  const std::string usage = app::DialogUsageText();
  // The usage text must name each option together with its value placeholder.
  for (const char* option : {"--ip ADDRESS", "--package DIR", "--help", "--version"})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
}

// What a dialog opens with: the command line, else a package beside the program, else
// what was remembered while it still holds.
TEST(DialogStartTest, CommandLineThenProgramFolderThenRemembered) {
  using std::nullopt;
  // The rows rely on beside, which holds Target, counting as a package next to the program, and on
  // remembered, which holds MainFrame, counting as a stored package. empty is neither.
  testing_support::TempDir empty, beside, remembered;
  beside.MakeDir("Target");
  remembered.MakeDir("MainFrame");
  const struct {
    const char* name;
    std::optional<std::string> ipOption, stored, expected;
  } addressRows[] = {
      {"nothing stored, no option", nullopt, nullopt, nullopt},
      {"stored, no option", nullopt, "127.0.0.52", "127.0.0.52"},
      {"the option wins", "127.0.0.53", "127.0.0.52", "127.0.0.53"},
      {"stored with leading zeros, written plainly", nullopt, "127.000.0.052", "127.0.0.52"},
      {"stored field above 255", nullopt, "127.0.0.256", nullopt},
      {"stored with three fields", nullopt, "127.0.0", nullopt},
      {"stored name, not an address", nullopt, "localhost", nullopt},
      {"stored this-network address", nullopt, "0.0.0.0", nullopt},
      {"stored broadcast address", nullopt, "255.255.255.255", nullopt},
      {"stored empty", nullopt, "", nullopt},
  };
  for (const auto& row : addressRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(app::ChooseDialogStart({row.ipOption, nullopt}, empty.path(), row.stored, nullopt)
                  .address,
              row.expected);
  }

  // A path that does not exist. The first row shows that a --package option is used as given, even
  // here, while a stored folder that is gone is dropped.
  const std::string missing = empty.path() + "/no-such-folder";
  const struct {
    const char* name;
    std::optional<std::string> packageOption;
    std::string programFolder;
    std::optional<std::string> stored;
    std::optional<std::string> expected;  // nothing: the run looks beside the program
  } packageRows[] = {
      {"the option wins over everything", missing, beside.path(), remembered.path(), missing},
      {"a package beside the program wins over the stored one", nullopt, beside.path(),
       remembered.path(), nullopt},
      {"nothing beside the program: the stored one", nullopt, empty.path(), remembered.path(),
       remembered.path()},
      {"the stored folder has lost its package", nullopt, empty.path(), empty.path(), nullopt},
      {"the stored folder is gone", nullopt, empty.path(), missing, nullopt},
      {"the stored folder is empty text", nullopt, empty.path(), "", nullopt},
      {"nothing anywhere", nullopt, empty.path(), nullopt, nullopt},
  };
  for (const auto& row : packageRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(app::ChooseDialogStart({nullopt, row.packageOption}, row.programFolder, nullopt,
                                     row.stored)
                  .package,
              row.expected);
  }
}

}  // namespace
