// What the upgrade makes of the instrument's answers (the capacity rules, the check
// of a folder's copies) and the lines it writes, as tables of named cases.
#include "upgrade/upgrade_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "upgrade/package_plan.h"

namespace {

// Each row is a version and the free bytes the rule asks of it, in pairs on both sides of a
// border: 399 needs 9,000,000 but 400 needs none, 500 needs none but 501 needs 4,500,000, and 559
// still needs 4,500,000 while 560 needs none.
TEST(CapacityRuleTest, FreeBytesNeededAtEveryBorder) {
  struct Row {
    int version;
    std::uint32_t needed;
  } rows[] = {
      {201, 9000000u}, {399, 9000000u}, {400, 0},          {450, 0},  {500, 0},
      {501, 4500000u}, {559, 4500000u}, {560, 0},          {999, 0},
  };
  for (const auto& r : rows) {
    // Puts the version into any failure message, so a broken border is named by its row.
    SCOPED_TRACE(r.version);
    EXPECT_EQ(upgrade::FreeBytesNeeded(r.version), r.needed);
  }
}

// The two counts are added as 32-bit unsigned values.
TEST(CatalogCountsTest, FlashSizeIsA32BitSum) {
  EXPECT_EQ(upgrade::FlashSize(12000000, 20000000), 32000000u);
  // -1 becomes 0xFFFFFFFF, so the sum wraps round to one less than 40,000,000.
  EXPECT_EQ(upgrade::FlashSize(40000000, -1), 39999999u);  // wraps like the instrument's
  // Twice INT_MAX is 4,294,967,294, which still fits in 32 bits, so no wrap happens here.
  EXPECT_EQ(upgrade::FlashSize(INT_MAX, INT_MAX), 4294967294u);
}

// The end-to-end tests expect these same strings as literal status lines, so changing a format
// here breaks them as well.
TEST(StatusLineTest, ExactFormats) {
  EXPECT_EQ(upgrade::ConnectingLine("10.0.0.7"), "Connecting to QV (10.0.0.7) .....");
  EXPECT_EQ(upgrade::FolderBanner("KMR5"), "******  KMR5  ******");
  EXPECT_EQ(upgrade::CopyingLine("A.SIG"), "Copying... A.SIG");
}

// The share is cut toward zero and kept within 0..100: 2 of 3 gives 66, not 67, and 99,999 of
// 100,000 gives 99, so 100 comes only when done reaches total. 4e9 of 5e9 gives 80, which shows
// that sizes above 32 bits work.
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
    // Both operands go into the trace, because the percent alone does not show which row failed.
    SCOPED_TRACE(std::to_string(r.done) + "/" + std::to_string(r.total));
    EXPECT_EQ(upgrade::ProgressPercent(r.done, r.total), r.percent);
  }
}

// A byte above 0x7F is safe and printed unchanged. A double quote is refused and printed with a
// backslash, CR, LF and tab as \r, \n and \t, and any other control byte or 0x7F as \x with two
// upper-case hex digits.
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
    // Both functions are checked on every row, so the printed form is pinned down for names that
    // pass as well as for names that are refused.
    EXPECT_EQ(upgrade::IsSafeName(r.text), r.safe);
    EXPECT_EQ(upgrade::PrintableName(r.text), r.printable);
  }
}

// The size is high times 2^32 plus low: 1 × 4,294,967,296 + 705,032,704 gives 5,000,000,000. A low
// half with its top bit set must still count as positive.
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

// The read-back after a folder's files were sent: what the catalog says about the
// files sent, and the message when it does not confirm them.
TEST(CheckCopiesTest, NamesTheFirstFileNotListedAsSent) {
  using instrument::CatalogListing;
  // Two files that were sent, with 5 and 6 bytes; the check compares the catalog against these
  // sizes.
  const std::vector<upgrade::SentFile> sent = {{"A.SIG", 5, ""}, {"B.BIN", 6, ""}};
  // A catalog line starts with two numbers, followed by quoted entries, each either
  // "name,type,size" or a bare name. An entry ending in "/", such as "X/", is a folder and
  // confirms nothing.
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
    // On a confirmed row only byNameOnly is checked; the name, size and listing are compared only
    // when a file fails.
    if (r.confirmed) {
      EXPECT_EQ(check.byNameOnly, r.byNameOnly);
      continue;
    }
    EXPECT_EQ(check.name, r.file);
    // The size reported is the one sent for the named file: 5 for A.SIG, 6 for B.BIN.
    EXPECT_EQ(check.sent, r.file == "A.SIG" ? 5u : 6u);
    EXPECT_EQ(check.listing.kind, r.kind);
    // By these rows, a file found short or missing may still arrive, but a file that is too long,
    // unreadable or listed twice may not.
    EXPECT_EQ(check.MayStillArrive(), r.mayStillArrive);
  }
}

// Each call builds a failed check for A.SIG sent with 5 bytes, so the only change between calls is
// the part after "Bytes found:".
TEST(CheckCopiesTest, MessageSaysWhatTheCatalogShowed) {
  using instrument::CatalogListing;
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

// An answer that is no block reaches a box and a JSON document quoted: no control
// character and no byte that is no UTF-8 passes raw.
TEST(QuotedAnswerTest, WritesOutControlsAndBytesThatAreNoUtf8) {
  // Valid UTF-8 passes through unchanged. Control characters and any byte of an overlong form, a
  // surrogate, a C1 control or a sequence cut short are written as \x with two hex digits, except
  // CR, LF and tab, which are written as \r, \n and \t.
  struct Row {
    const char* name;
    std::string answer;
    std::string quoted;
  } rows[] = {
      {"an error line", "-113,\"Undefined header\"", "-113,\"Undefined header\""},
      {"raw file bytes", "#0\xf1\xb6\x01\x1b[2J", "#0\\xF1\\xB6\\x01\\x1B[2J"},
      {"a line end and a tab", "a\r\nb\tc", "a\\r\\nb\\tc"},
      {"valid UTF-8 passes", "caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
      {"a C1 control in UTF-8", "a\xc2\x9b", "a\\xC2\\x9B"},
      {"an overlong form", "\xc0\xaf", "\\xC0\\xAF"},
      {"a surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
      {"cut short at the end", "ok\xe2\x82", "ok\\xE2\\x82"},
      {"a NUL", std::string("a\0b", 3), "a\\x00b"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The last row shows an embedded NUL is escaped rather than ending the text, since its string
    // is built with an explicit length.
    EXPECT_EQ(upgrade::QuotedAnswer(r.answer), r.quoted);
  }
}

// A read-back that differs names what came: the bytes announced where they are not
// the bytes read, and a read-back longer than the file in words.
TEST(ContentDiffersTest, NamesBytesAnnouncedAndReadAndATooLongReadBack) {
  // Every message here shares the head, which carries the bytes sent.
  const std::string head = "The QV does not hold \"/F0:/A.BIN\" as it was sent.\n\nBytes sent: 5\n";
  EXPECT_EQ(upgrade::ContentDiffersMessage("/F0:/A.BIN", 5, 5, 2),
            head + "Bytes read back: 5\nFirst byte that differs: offset 2");
  // The last argument adds the too-long paragraph. The "Bytes announced" line shows because
  // 999,999,999 is not the 2,001 bytes read back.
  EXPECT_EQ(upgrade::ContentDiffersMessage("/F0:/A.BIN", 5, 2001, 5, 999999999, true),
            head + "Bytes announced: 999999999\nBytes read back: 2001\n"
                   "First byte that differs: offset 5\n\nThe read-back was too long: the QV "
                   "sent more bytes than the file has, and the read was ended at the first "
                   "byte past its length.");
  // The second argument shows in seconds with one decimal: 10,012 becomes 10.0 s.
  EXPECT_EQ(upgrade::ReadBackTooSlowText(400, 10012, 9),
            "The read-back was too slow: the file's 400 bytes did not come within the 10.0 s "
            "allowed for them (9 bytes came).");
}

}  // namespace
