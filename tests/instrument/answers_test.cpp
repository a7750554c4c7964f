// The instrument's answers as the upgrade reads them, as tables of named cases.
#include "instrument/answers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <clocale>
#include <cstdlib>
#include <string>

#include "tests/support/sim_fixture.h"

namespace {

using instrument::CatalogCounts;

// The rows show that the model must read QV450 in upper case and be followed by a comma, while any
// text before it, with or without the maker prefix, is accepted.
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
  // All rows share one EXPECT line, so SCOPED_TRACE adds the row's name to any failure message.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(instrument::IsQV450Identity(r.line), r.accepted);
  }
}

// Colons are counted from the start of the whole line, not from CPU:0, but CPU:0 must be present;
// in X:"CPU:0:MAIN:5.6" the third colon is the one after 0, so the text is MAIN:5.6. An empty text
// counts as no version.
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
    EXPECT_EQ(instrument::VersionTextFromOptions(r.line), r.text);
  }
}

// The text is read as a double, multiplied by 100 and cut toward zero. 5.1 and 2.01 are not exact
// in binary, so 5.1 gives 509.99… and becomes 509, and 2.01 becomes 200. A leading blank is
// skipped, reading stops at the first character that is not part of the number, and text with no
// number at all gives 0.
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
    EXPECT_EQ(instrument::VersionNumber(r.text), r.number);
  }
}

// Used is the number before the first comma and free the number before the second; without that
// comma the figure is absent. Blanks and signs are accepted, a figure with no digits reads as 0,
// and values beyond 32 bits stop at INT_MAX or INT_MIN.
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
    CatalogCounts c = instrument::ParseCatalogCounts(r.line);
    EXPECT_EQ(c.used, r.used);
    EXPECT_EQ(c.free, r.free);
  }
}

// The figures' texts are kept as written, for the record: a figure past 64 bits is
// not cut to the largest 64-bit value there.
TEST(CatalogCountsTest, KeepsTheFiguresAsWritten) {
  // The blanks around 12000000 are dropped from the kept text. The free figure is 2 to the 64th,
  // one past the largest unsigned 64-bit value.
  CatalogCounts c = instrument::ParseCatalogCounts(" 12000000 ,18446744073709551616,\"A/\"");
  EXPECT_EQ(c.usedText, "12000000");
  EXPECT_EQ(c.freeText, "18446744073709551616");
  // Only the numeric reading is limited, and it stops at the signed maximum; the text above still
  // holds every digit.
  EXPECT_EQ(c.freeAsGiven, INT64_MAX);
  // With no comma there is no used figure, so its text stays empty.
  EXPECT_EQ(instrument::ParseCatalogCounts("5").usedText, "");
}

// A desktop in a comma-decimal locale must still read "5.6" as 5.6 and the catalog
// figures as plain integers.
class CommaLocaleTest : public ::testing::Test {
 protected:
  // The fixture's temporary folder is created before SetUp runs, so SetUp can place a built locale
  // in it.
  void SetUp() override {
    if (UseCommaLocale()) return;
#ifndef _WIN32
    // Build the locale for this run when the system has its sources but not the
    // compiled locale.
    std::string command = "localedef -i de_DE -f UTF-8 '" + dir_.path() +
                          "/de_DE.UTF-8' >/dev/null 2>&1";
    // The command sends its output to /dev/null, and std::system returns 0 only when localedef
    // succeeds.
    if (std::system(command.c_str()) == 0) {
      ::setenv("LOCPATH", dir_.path().c_str(), 1);
      // LOCPATH makes the C library look for locales in the temporary folder first, so the same
      // names are tried a second time.
      if (UseCommaLocale()) return;
    }
#endif
    // Skipping inside SetUp skips the test body, which would fail without a comma locale.
    GTEST_SKIP() << "no comma-decimal locale can be installed or generated here";
  }
  void TearDown() override {
    // The process-wide locale is put back to "C" and LOCPATH is removed so that tests run later in
    // the same process read numbers as usual.
    std::setlocale(LC_ALL, "C");
#ifndef _WIN32
    ::unsetenv("LOCPATH");
#endif
  }
  static bool UseCommaLocale() {
    // The first three are POSIX spellings of a German locale and the last is the Windows name. A
    // locale is accepted only if its decimal point really is a comma.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "German_Germany.1252"}) {
      if (std::setlocale(LC_ALL, name) != nullptr &&
          std::string(std::localeconv()->decimal_point) == ",")
        return true;
    }
    // When no name qualifies, the locale is set back to "C" so that a failed attempt leaves
    // nothing changed.
    std::setlocale(LC_ALL, "C");
    return false;
  }
  testing_support::TempDir dir_;
};

TEST_F(CommaLocaleTest, NumbersStillReadInTheCLocale) {
  ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
  // This proves the locale is active: atof follows it and stops at the dot.
  EXPECT_EQ(std::atof("5.6"), 5.0) << "the locale really reads a comma";
  EXPECT_EQ(instrument::VersionNumber("5.6"), 560);
  EXPECT_EQ(instrument::VersionNumber("3.99"), 399);
  // The parser ignores the locale, so the comma ends the number here and 5 × 100 gives 500.
  EXPECT_EQ(instrument::VersionNumber("5,6"), 500);
  CatalogCounts c = instrument::ParseCatalogCounts("12000000,20000000,");
  EXPECT_EQ(c.used, 12000000);
  EXPECT_EQ(c.free, 20000000);
}

// A folder's catalog, as the read-back after its files were sent gets it: which
// entries are files, and how an entry names a file (alone, or "NAME,TYPE,SIZE"
// divided by its last two commas).
TEST(CatalogFileEntriesTest, TakesTheQuotedEntriesThatAreNoFolders) {
  // The rows show that a file entry is a quoted entry that does not end in '/'. Empty entries and
  // a final entry with no closing quote are dropped, and the two leading counts are never entries.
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
    EXPECT_EQ(instrument::CatalogFileEntries(r.line), r.entries);
  }
}

// A match needs the folder's whole name followed by '/', and ASCII letters are compared without
// regard to case. Bytes above ASCII must match exactly, and a file entry with the same name is not
// a folder.
TEST(CatalogListsFolderTest, FindsTheWholeFolderEntryInAnyCase) {
  struct Row {
    const char* name;
    std::string line;
    std::string folder;
    bool listed;
  } rows[] = {
      {"same case", "1,2,\"KMR5/\",\"A.BIN,BIN,5\"", "KMR5", true},
      {"other case", "1,2,\"Kmr5/\"", "KMR5", true},
      {"a file of that name is no folder", "1,2,\"KMR5,BIN,5\",\"kmr5\"", "KMR5", false},
      {"a longer name that starts with it", "1,2,\"KMR5X/\"", "KMR5", false},
      {"a shorter name", "1,2,\"KMR/\"", "KMR5", false},
      {"letters beyond ASCII keep their case", "1,2,\"\xC4/\"", "\xE4", false},
      {"counts only", "1,2,", "KMR5", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(instrument::CatalogListsFolder(r.line, r.folder), r.listed);
  }
}

// An entry names the file either as a whole or by the part before its last two commas, with ASCII
// case ignored. A sized entry wins over a name listed alone. Sizes must be plain decimal digits
// that fit in 64 bits; otherwise the result is unreadable. Two sized entries that disagree make
// the result conflicting.
TEST(FindInCatalogTest, ReadsEveryEntryThatNamesTheFile) {
  using instrument::CatalogListing;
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
      // The drive does not tell upper from lower case: ASCII letters in one case.
      {"name in other case", {"a.sig,BIN,5"}, "A.SIG", CatalogListing::kSized, 5, {}},
      {"name alone in other case", {"Kmr5.Cal"}, "KMR5.CAL", CatalogListing::kNameOnly, 0, {}},
      {"letters beyond ASCII keep their case", {"\xC4.SIG,BIN,5"}, "\xE4.SIG",
       CatalogListing::kMissing, 0, {}},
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
    const CatalogListing listing = instrument::FindInCatalog(r.catalog, r.file);
    EXPECT_EQ(listing.kind, r.kind);
    // Size is checked only for sized results, because the rows give 0 as a filler everywhere else.
    if (r.kind == CatalogListing::kSized) {
      EXPECT_EQ(listing.size, r.size);
    }
    // The failing list is empty for every outcome except unreadable, which names the bad entries,
    // and conflicting, which names each disagreeing entry.
    EXPECT_EQ(listing.entries, r.failing);
  }
}

}  // namespace

namespace {

// A block starts with '#', then one digit N from 1 to 9, then N digits of length; the header is 2
// + N bytes. A zero count, a non-digit, or a first byte other than '#' means the input is not a
// block.
TEST(BlockHeaderTest, ReadsTheDigitCountAndTheLengthOrSaysWhatIsMissing) {
  using instrument::BlockHeader;
  struct Row {
    const char* name;
    std::string bytes;
    BlockHeader::Status status;
    std::size_t headerBytes;
    std::uint64_t length;
  } rows[] = {
      {"one digit with data after it", "#15hello\n", BlockHeader::kComplete, 3, 5},
      {"nine digits, the largest block", "#9999999999", BlockHeader::kComplete, 11, 999999999},
      {"empty block", "#10\n", BlockHeader::kComplete, 3, 0},
      {"leading zeros", "#3007abcdefg", BlockHeader::kComplete, 5, 7},
      {"nothing yet", "", BlockHeader::kNeedMore, 0, 0},
      {"only the hash", "#", BlockHeader::kNeedMore, 0, 0},
      {"digits still to come", "#412", BlockHeader::kNeedMore, 0, 0},
      {"error line", "-256,\"File name not found\"\n", BlockHeader::kNotBlock, 0, 0},
      {"zero digit count (indefinite length)", "#0abc\n", BlockHeader::kNotBlock, 0, 0},
      {"letter as digit count", "#x12", BlockHeader::kNotBlock, 0, 0},
      {"letter among the length digits", "#31x2abc", BlockHeader::kNotBlock, 0, 0},
      {"bare number", "12\n", BlockHeader::kNotBlock, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // For "#3007abcdefg", the count 3 takes the digits 007, so the length is 7 and the header is 5
    // bytes. Incomplete input returns need-more with both figures left at 0.
    const BlockHeader h = instrument::ParseBlockHeader(r.bytes);
    EXPECT_EQ(h.status, r.status);
    EXPECT_EQ(h.headerBytes, r.headerBytes);
    EXPECT_EQ(h.length, r.length);
  }
}

}  // namespace
