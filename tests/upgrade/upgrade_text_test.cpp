// The texts the upgrade reads and writes, as tables of named cases.
#include "upgrade/upgrade_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <clocale>
#include <cstdlib>
#include <string>

#include "app/qvupgrade_dlg.h"
#include "tests/support/sim_fixture.h"

namespace {

using upgrade::CatalogCounts;

TEST(IdentityTest, AcceptsTheModelAnywhereWithItsCase) {
  struct Row {
    const char* name;
    const char* line;
    bool accepted;
  } rows[] = {
      {"full maker prefix", "ZEMI/KORVALDEN,QV450,100245,5.60", true},
      {"without ZEMI", "KORVALDEN,QV450,100245,5.60", true},
      {"after other text", "XX ZEMI/KORVALDEN,QV450,1", true},
      {"model in other case", "ZEMI/KORVALDEN,qv450,100245,5.60", false},
      {"other model", "ZEMI/KORVALDEN,QV460,100245,5.60", false},
      {"no comma after model", "ZEMI/KORVALDEN,QV450", false},
      {"empty line", "", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(upgrade::IsQV450Identity(r.line), r.accepted);
  }
}

TEST(VersionTextTest, TakesTheTextBetweenTheThirdColonAndTheNextQuote) {
  struct Row {
    const char* name;
    const char* line;
    std::optional<std::string> text;
  } rows[] = {
      {"instrument answer", "\"CPU:0:MAIN:5.6\",\"MEM:64MB\"", "5.6"},
      {"colon before CPU:0 shifts the count", "X:\"CPU:0:MAIN:5.6\"", "MAIN:5.6"},
      {"no CPU:0", "\"MAIN:5.6\",\"MEM:64MB\"", std::nullopt},
      {"only two colons", "\"CPU:0:5.6\"", std::nullopt},
      {"no quote after the third colon", "CPU:0:MAIN:5.6", std::nullopt},
      {"empty version text", "\"CPU:0:MAIN:\"", std::nullopt},
      {"text up to the first quote only", "\"CPU:0:MAIN:5.01\"\"x\"", "5.01"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(upgrade::VersionTextFromOptions(r.line), r.text);
  }
}

TEST(VersionNumberTest, IsTheTextTimesHundredCutTowardZero) {
  struct Row {
    const char* text;
    int number;
  } rows[] = {
      {"2.1", 210},  {"2.0", 200},   {"2.01", 200}, {"3.99", 399}, {"4.0", 400},
      {"5.01", 501}, {"5.59", 559},  {"5.6", 560},  {"5.1", 509},  {"A5", 0},
      {" 5.6", 560}, {"5.6abc", 560}, {"-1.5", -150},
      // The processor's truncating conversion: whatever does not fit 32 bits after the
      // cut, and NaN, give INT_MIN, which the version check refuses.
      {"1e12", INT_MIN}, {"-1e12", INT_MIN}, {"inf", INT_MIN}, {"-inf", INT_MIN},
      {"nan", INT_MIN},
      // The border: 2147483647.99 is cut to INT_MAX and fits; 2147483648 does not.
      {"21474836.4799", INT_MAX}, {"21474836.48", INT_MIN},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(upgrade::VersionNumber(r.text), r.number);
  }
}

TEST(CapacityRuleTest, FreeBytesNeededAtEveryBorder) {
  struct Row {
    int version;
    std::uint32_t needed;
  } rows[] = {
      {201, 9000000u}, {399, 9000000u}, {400, 0},          {450, 0},  {500, 0},
      {501, 4500000u}, {559, 4500000u}, {560, 0},          {999, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.version);
    EXPECT_EQ(upgrade::FreeBytesNeeded(r.version), r.needed);
  }
}

TEST(CatalogCountsTest, UsedAndFreeBeforeTheFirstTwoCommas) {
  struct Row {
    const char* name;
    const char* line;
    std::optional<std::int32_t> used, free;
  } rows[] = {
      {"catalog with entries", "12000000,20000000,\"SYSTEM/\",\"A.BIN,BIN,5\"", 12000000, 20000000},
      {"one comma only", "12000000,20000000", 12000000, std::nullopt},
      {"no comma", "12000000", std::nullopt, std::nullopt},
      {"blanks and signs", " 5, -1000,", 5, -1000},
      {"no digits", "x,y,", 0, 0},
      {"saturates", "99999999999,-99999999999,", INT_MAX, INT_MIN},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CatalogCounts c = upgrade::ParseCatalogCounts(r.line);
    EXPECT_EQ(c.used, r.used);
    EXPECT_EQ(c.free, r.free);
  }
}

TEST(CatalogCountsTest, FlashSizeIsA32BitSum) {
  EXPECT_EQ(upgrade::FlashSize(12000000, 20000000), 32000000u);
  EXPECT_EQ(upgrade::FlashSize(40000000, -1), 39999999u);  // wraps like the instrument's
  EXPECT_EQ(upgrade::FlashSize(INT_MAX, INT_MAX), 4294967294u);
}

TEST(AddressTextTest, DottedDecimalFirstFieldFromTheTopByte) {
  EXPECT_EQ(upgrade::AddressText(0xC0A80105u), "192.168.1.5");
  EXPECT_EQ(upgrade::AddressText(0x0A000000u), "10.0.0.0");
  EXPECT_EQ(upgrade::AddressText(0x000000FFu), "0.0.0.255");
  EXPECT_EQ(upgrade::AddressText(0xFFFFFFFFu), "255.255.255.255");
}

TEST(StatusLineTest, ExactFormats) {
  EXPECT_EQ(upgrade::ConnectingLine("10.0.0.7"), "Connecting to QV (10.0.0.7) .....");
  EXPECT_EQ(upgrade::FolderBanner("KMR5"), "******  KMR5  ******");
  EXPECT_EQ(upgrade::CopyingLine("A.SIG"), "Copying... A.SIG");
}

TEST(ProgressPercentTest, ShareOfTheFolderCutTowardZero) {
  struct Row {
    double done, total;
    int percent;
  } rows[] = {
      {0, 0, 0}, {5, 0, 0}, {1, 3, 33}, {2, 3, 66}, {3, 3, 100},
      {99999, 100000, 99},
      {4e9, 5e9, 80},
      {7, 5, 100},  // a file that grew after the walk
      {-1, 5, 0},
      // Sizes that are no number give no share (and no undefined conversion).
      {std::nan(""), 5, 0}, {1, std::nan(""), 0}, {std::nan(""), std::nan(""), 0},
      {1e300, 1e-300, 100},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.done) + "/" + std::to_string(r.total));
    EXPECT_EQ(upgrade::ProgressPercent(r.done, r.total), r.percent);
  }
}

TEST(SafeNameTest, QuotesAndControlCharactersAreRefused) {
  struct Row {
    const char* name;
    std::string text;
    bool safe;
    const char* printable;
  } rows[] = {
      {"plain", "A.SIG", true, "A.SIG"},
      {"blank and signs", "my file (1)+.bin", true, "my file (1)+.bin"},
      {"code page byte", "\xE9t\xE9.bin", true, "\xE9t\xE9.bin"},
      {"double quote", "a\"b.bin", false, "a\\\"b.bin"},
      {"line feed", "a\nmmem:mdir \"X\"", false, "a\\nmmem:mdir \\\"X\\\""},
      {"carriage return", "a\rb", false, "a\\rb"},
      {"tab", "a\tb", false, "a\\tb"},
      {"other control", std::string("a\x01") + "b", false, "a\\x01b"},
      {"delete", "a\x7F", false, "a\\x7F"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(upgrade::IsSafeName(r.text), r.safe);
    EXPECT_EQ(upgrade::PrintableName(r.text), r.printable);
  }
}

TEST(SizeToDoubleTest, HalvesMakeExactByteCounts) {
  struct Row {
    const char* name;
    std::uint32_t low, high;
    double size;
  } rows[] = {
      {"empty", 0, 0, 0.0},
      {"small", 1234, 0, 1234.0},
      {"low half with its top bit set", 3000000000u, 0, 3000000000.0},
      {"high half of one", 705032704u, 1, 5000000000.0},
      {"largest", 0xFFFFFFFFu, 0xFFFFFFFFu, 18446744073709551615.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(SizeToDouble(r.low, r.high), r.size);
  }
}

// A desktop in a comma-decimal locale must still read "5.6" as 5.6 and the catalog
// figures as plain integers.
class CommaLocaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (UseCommaLocale()) return;
#ifndef _WIN32
    // Build the locale for this run when the system has its sources but not the
    // compiled locale.
    std::string command = "localedef -i de_DE -f UTF-8 '" + dir_.path() +
                          "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0) {
      ::setenv("LOCPATH", dir_.path().c_str(), 1);
      if (UseCommaLocale()) return;
    }
#endif
    GTEST_SKIP() << "no comma-decimal locale can be installed or generated here";
  }
  void TearDown() override {
    std::setlocale(LC_ALL, "C");
#ifndef _WIN32
    ::unsetenv("LOCPATH");
#endif
  }
  static bool UseCommaLocale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "German_Germany.1252"}) {
      if (std::setlocale(LC_ALL, name) != nullptr &&
          std::string(std::localeconv()->decimal_point) == ",")
        return true;
    }
    std::setlocale(LC_ALL, "C");
    return false;
  }
  testing_support::TempDir dir_;
};

TEST_F(CommaLocaleTest, NumbersStillReadInTheCLocale) {
  ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
  EXPECT_EQ(std::atof("5.6"), 5.0) << "the locale really reads a comma";
  EXPECT_EQ(upgrade::VersionNumber("5.6"), 560);
  EXPECT_EQ(upgrade::VersionNumber("3.99"), 399);
  EXPECT_EQ(upgrade::VersionNumber("5,6"), 500);
  CatalogCounts c = upgrade::ParseCatalogCounts("12000000,20000000,");
  EXPECT_EQ(c.used, 12000000);
  EXPECT_EQ(c.free, 20000000);
}

}  // namespace

namespace {

// The read-back after a folder's files were sent: which catalog entries are files
// with sizes, and what that says about the files sent.
TEST(CatalogFilesTest, TakesQuotedNameTypeSizeEntriesOnly) {
  using upgrade::CatalogFile;
  struct Row {
    const char* name;
    std::string line;
    std::vector<CatalogFile> files;
  } rows[] = {
      {"files and a folder", "100,200,\"SIGNAL/\",\"A.SIG,BIN,123\",\"B.BIN,BIN,0\"",
       {{"A.SIG", 123}, {"B.BIN", 0}}},
      {"commas inside the name", "1,2,\"a,b.bin,BIN,7\"", {{"a,b.bin", 7}}},
      {"blanks and other types", "1,2,\"MY FILE.TXT,ASCII,42\"", {{"MY FILE.TXT", 42}}},
      {"names only", "1,2,\"A.SIG\",\"B.BIN\"", {}},
      {"size not a number", "1,2,\"A.SIG,BIN,12k\",\"B.SIG,BIN,\"", {}},
      {"no type", "1,2,\"A.SIG,123\"", {}},
      {"empty name", "1,2,\",BIN,5\"", {}},
      {"too many digits for 64 bits", "1,2,\"A,BIN,99999999999999999999\"", {}},
      {"unclosed quote", "1,2,\"A.SIG,BIN,5", {}},
      {"counts only", "100,200,", {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(upgrade::CatalogFiles(r.line), r.files);
  }
}

TEST(CheckCopiesTest, NamesTheFirstFileNotListedWithItsSize) {
  using upgrade::CopyCheck;
  const std::vector<upgrade::SentFile> sent = {{"A.SIG", 5}, {"B.BIN", 6}};
  struct Row {
    const char* name;
    std::string line;
    bool sizesReported;  // by an earlier catalog of the run
    CopyCheck::Outcome outcome;
    std::string file;
    std::optional<std::uint64_t> found;
  } rows[] = {
      {"both listed", "1,2,\"A.SIG,BIN,5\",\"X/\",\"B.BIN,BIN,6\"", false, CopyCheck::kConfirmed,
       "", {}},
      {"one short", "1,2,\"A.SIG,BIN,5\",\"B.BIN,BIN,5\"", false, CopyCheck::kMismatch, "B.BIN", 5},
      {"one missing", "1,2,\"B.BIN,BIN,6\"", false, CopyCheck::kMismatch, "A.SIG", std::nullopt},
      {"name in other case", "1,2,\"a.sig,BIN,5\",\"B.BIN,BIN,6\"", false, CopyCheck::kMismatch,
       "A.SIG", std::nullopt},
      {"no sizes at all", "1,2,\"A.SIG\",\"B.BIN\"", false, CopyCheck::kNoSizes, "", {}},
      {"empty folder listing", "1,2,", false, CopyCheck::kNoSizes, "", {}},
      {"every file missing where sizes are known", "1,2,\"X/\"", true, CopyCheck::kMismatch,
       "A.SIG", std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const CopyCheck check = upgrade::CheckCopies(r.line, sent, r.sizesReported);
    EXPECT_EQ(check.outcome, r.outcome);
    if (r.outcome != CopyCheck::kMismatch) continue;
    EXPECT_EQ(check.name, r.file);
    EXPECT_EQ(check.sent, r.file == "A.SIG" ? 5u : 6u);
    EXPECT_EQ(check.found, r.found);
  }
  EXPECT_EQ(upgrade::CopyMismatchMessage("/F0:/B.BIN", 6, 5),
            "The QV does not hold \"/F0:/B.BIN\" as it was sent.\n\n"
            "Bytes sent: 6\nBytes found: 5");
  EXPECT_EQ(upgrade::CopyMismatchMessage("/F0:/A.SIG", 5, std::nullopt),
            "The QV does not hold \"/F0:/A.SIG\" as it was sent.\n\n"
            "Bytes sent: 5\nBytes found: none (the file is missing)");
}

}  // namespace
