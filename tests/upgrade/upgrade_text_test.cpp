// The texts the upgrade reads and writes, as tables of named cases.
#include "upgrade/upgrade_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <clocale>
#include <cstdlib>
#include <string>

#include "tests/support/sim_fixture.h"
#include "upgrade/package_plan.h"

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
    EXPECT_EQ(upgrade::SizeToDouble(r.low, r.high), r.size);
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

// The read-back after a folder's files were sent: which catalog entries are files,
// how an entry names a file (alone, or "NAME,TYPE,SIZE" divided by its last two
// commas), and what that says about the files sent.
TEST(CatalogFileEntriesTest, TakesTheQuotedEntriesThatAreNoFolders) {
  struct Row {
    const char* name;
    std::string line;
    std::vector<std::string> entries;
  } rows[] = {
      {"sized files and a folder", "100,200,\"SIGNAL/\",\"A.SIG,BIN,123\",\"B.BIN,BIN,0\"",
       {"A.SIG,BIN,123", "B.BIN,BIN,0"}},
      {"names alone", "1,2,\"A.SIG\",\"B.BIN\"", {"A.SIG", "B.BIN"}},
      {"unclosed quote", "1,2,\"A.SIG,BIN,5\",\"B.BIN", {"A.SIG,BIN,5"}},
      {"counts only", "100,200,", {}},
      {"empty entry", "1,2,\"\",\"A\"", {"A"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(upgrade::CatalogFileEntries(r.line), r.entries);
  }
}

TEST(FindInCatalogTest, ReadsEveryEntryThatNamesTheFile) {
  using upgrade::CatalogListing;
  struct Row {
    const char* name;
    std::vector<std::string> catalog;  // its file entries
    std::string file;
    CatalogListing::Kind kind;
    std::uint64_t size;
    std::vector<std::string> failing;  // the entries a failing listing names
  } rows[] = {
      {"sized", {"X,BIN,1", "A.SIG,BIN,123"}, "A.SIG", CatalogListing::kSized, 123, {}},
      {"name alone", {"X", "A.SIG"}, "A.SIG", CatalogListing::kNameOnly, 0, {}},
      {"other files only", {"X,BIN,5", "Y"}, "A.SIG", CatalogListing::kMissing, 0, {}},
      {"nothing at all", {}, "A.SIG", CatalogListing::kMissing, 0, {}},
      {"name in other case", {"a.sig,BIN,5"}, "A.SIG", CatalogListing::kMissing, 0, {}},
      {"longer name that starts with it", {"A.SIGX,BIN,5", "A.SIG.OLD"}, "A.SIG",
       CatalogListing::kMissing, 0, {}},
      {"other types and blanks", {"MY FILE.TXT,ASCII,42"}, "MY FILE.TXT", CatalogListing::kSized,
       42, {}},
      {"empty type", {"A,,7"}, "A", CatalogListing::kSized, 7, {}},
      {"commas inside the name, sized", {"a,b.bin,BIN,7"}, "a,b.bin", CatalogListing::kSized, 7,
       {}},
      {"commas inside the name, alone", {"a,b,c.bin"}, "a,b,c.bin", CatalogListing::kNameOnly, 0,
       {}},
      {"listed alone beside a longer name that holds two commas", {"A", "A,B,C"}, "A",
       CatalogListing::kNameOnly, 0, {}},
      {"a sized entry of a shorter name is not this file", {"a,b.bin,BIN,7"}, "a,b.bin,BIN",
       CatalogListing::kMissing, 0, {}},
      {"largest 64-bit size", {"A,BIN,18446744073709551615"}, "A", CatalogListing::kSized,
       18446744073709551615u, {}},
      {"leading zeros", {"A,BIN,000000000000000000000042"}, "A", CatalogListing::kSized, 42, {}},
      {"listed twice alike", {"A,BIN,5", "A,BIN,5"}, "A", CatalogListing::kSized, 5, {}},
      {"listed alone and sized", {"A", "A,BIN,5"}, "A", CatalogListing::kSized, 5, {}},
      {"size overflows 64 bits", {"A,BIN,18446744073709551616"}, "A",
       CatalogListing::kUnreadable, 0, {"A,BIN,18446744073709551616"}},
      {"negative size", {"A,BIN,-5"}, "A", CatalogListing::kUnreadable, 0, {"A,BIN,-5"}},
      {"plus sign", {"A,BIN,+5"}, "A", CatalogListing::kUnreadable, 0, {"A,BIN,+5"}},
      {"no digits", {"A,BIN,"}, "A", CatalogListing::kUnreadable, 0, {"A,BIN,"}},
      {"letters after the digits", {"A,BIN,12k"}, "A", CatalogListing::kUnreadable, 0,
       {"A,BIN,12k"}},
      {"blank before the digits", {"A,BIN, 5"}, "A", CatalogListing::kUnreadable, 0, {"A,BIN, 5"}},
      {"unreadable beside a good size", {"A,BIN,5", "A,BIN,x"}, "A", CatalogListing::kUnreadable,
       0, {"A,BIN,x"}},
      {"listed twice with different sizes", {"A,BIN,5", "X", "A,BIN,4"}, "A",
       CatalogListing::kConflicting, 0, {"A,BIN,5", "A,BIN,4"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const CatalogListing listing = upgrade::FindInCatalog(r.catalog, r.file);
    EXPECT_EQ(listing.kind, r.kind);
    if (r.kind == CatalogListing::kSized) {
      EXPECT_EQ(listing.size, r.size);
    }
    EXPECT_EQ(listing.entries, r.failing);
  }
}

TEST(CheckCopiesTest, NamesTheFirstFileNotListedAsSent) {
  using upgrade::CatalogListing;
  const std::vector<upgrade::SentFile> sent = {{"A.SIG", 5}, {"B.BIN", 6}};
  struct Row {
    const char* name;
    std::string line;
    bool confirmed;
    bool byNameOnly;  // some file was confirmed by its name alone
    std::string file;
    CatalogListing::Kind kind;
    bool mayStillArrive;
  } rows[] = {
      {"both listed with their sizes", "1,2,\"A.SIG,BIN,5\",\"X/\",\"B.BIN,BIN,6\"", true, false,
       "", CatalogListing::kSized, false},
      {"both listed by name", "1,2,\"B.BIN\",\"A.SIG\"", true, true, "", CatalogListing::kNameOnly,
       false},
      {"one short", "1,2,\"A.SIG,BIN,5\",\"B.BIN,BIN,5\"", false, false, "B.BIN",
       CatalogListing::kSized, true},
      {"one too long", "1,2,\"A.SIG,BIN,6\",\"B.BIN,BIN,6\"", false, false, "A.SIG",
       CatalogListing::kSized, false},
      {"one missing", "1,2,\"B.BIN,BIN,6\"", false, false, "A.SIG", CatalogListing::kMissing,
       true},
      {"one missing where names stand alone", "1,2,\"B.BIN\",\"C.BIN\"", false, false, "A.SIG",
       CatalogListing::kMissing, true},
      {"empty folder listing", "1,2,", false, false, "A.SIG", CatalogListing::kMissing, true},
      {"size that cannot be read", "1,2,\"A.SIG,BIN,-5\",\"B.BIN,BIN,6\"", false, false, "A.SIG",
       CatalogListing::kUnreadable, false},
      {"listed twice with different sizes", "1,2,\"A.SIG,BIN,5\",\"B.BIN,BIN,6\",\"B.BIN,BIN,7\"",
       false, false, "B.BIN", CatalogListing::kConflicting, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const upgrade::CopyCheck check = upgrade::CheckCopies(r.line, sent);
    EXPECT_EQ(check.confirmed, r.confirmed);
    if (r.confirmed) {
      EXPECT_EQ(check.byNameOnly, r.byNameOnly);
      continue;
    }
    EXPECT_EQ(check.name, r.file);
    EXPECT_EQ(check.sent, r.file == "A.SIG" ? 5u : 6u);
    EXPECT_EQ(check.listing.kind, r.kind);
    EXPECT_EQ(check.MayStillArrive(), r.mayStillArrive);
  }
}

TEST(CheckCopiesTest, MessageSaysWhatTheCatalogShowed) {
  using upgrade::CatalogListing;
  const auto message = [](CatalogListing::Kind kind, std::uint64_t size,
                          std::vector<std::string> entries) {
    upgrade::CopyCheck check;
    check.confirmed = false;
    check.name = "A.SIG";
    check.sent = 5;
    check.listing = {kind, size, std::move(entries)};
    return upgrade::CopyCheckMessage("/F0:/KMR5/A.SIG", check);
  };
  const std::string head = "The QV does not hold \"/F0:/KMR5/A.SIG\" as it was sent.\n\n"
                           "Bytes sent: 5\nBytes found: ";
  EXPECT_EQ(message(CatalogListing::kMissing, 0, {}), head + "none (the file is missing)");
  EXPECT_EQ(message(CatalogListing::kSized, 4, {}), head + "4");
  EXPECT_EQ(message(CatalogListing::kUnreadable, 0, {"A.SIG,BIN,-5"}),
            head + "the size could not be read (the catalog lists \"A.SIG,BIN,-5\")");
  EXPECT_EQ(message(CatalogListing::kConflicting, 0, {"A.SIG,BIN,5", "A.SIG,BIN,4"}),
            head + "two different sizes (the catalog lists \"A.SIG,BIN,5\" and \"A.SIG,BIN,4\")");
  // An entry's control characters are written out, as in every name of a message.
  EXPECT_EQ(message(CatalogListing::kUnreadable, 0, {"A.SIG,BIN,5\r"}),
            head + "the size could not be read (the catalog lists \"A.SIG,BIN,5\\r\")");
}

}  // namespace
