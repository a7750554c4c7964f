// The instrument's answers to the upgrade's queries, read as pure functions: the
// identity ("*IDN?"), the software version ("*OPT?"), and a folder's catalog
// ("mmem:cat?": the drive's figures, its file entries, and what they say of one
// file). What the upgrade makes of them (too old, too small, a copy gone wrong) is
// decided in upgrade/.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace instrument {

// The header of a definite-length block at the start of `bytes`: "#", one digit d
// (1 to 9), then d decimal digits giving the count of data bytes that follow. The
// instrument answers "mmem:data?" this way; anything else at the start (an error
// line, a bare number) is no block.
struct BlockHeader {
  enum Status { kNeedMore, kComplete, kNotBlock } status = kNeedMore;
  std::size_t headerBytes = 0;  // kComplete: bytes of "#", d and the digits
  std::uint64_t length = 0;     // kComplete: the data bytes announced
};
BlockHeader ParseBlockHeader(std::string_view bytes);

// Identity answer of "*IDN?": a QV450 names its maker and model as
// "KORVALDEN,QV450," (usually after "ZEMI/"), anywhere in the line, with that case.
bool IsQV450Identity(const std::string& idnLine);

// The software version text of an "*OPT?" answer: the line must mention "CPU:0";
// the text lies between the line's third colon (counted from its start) and the
// next double quote. Nothing when either is missing or the text is empty.
std::optional<std::string> VersionTextFromOptions(const std::string& optLine);

// The version number of a version text: the text read as a decimal number (C
// locale), times 100, cut toward zero. 5.6 gives 560, 5.1 gives 509 (the double
// nearest to 5.1 lies below it), 2.01 gives 200; a text that starts with no number
// gives 0. A value whose cut does not fit 32 bits, or "not a number", gives INT_MIN
// (what the processor's truncating conversion gives), so it is refused as too old.
int VersionNumber(const std::string& versionText);

// The drive figures at the front of a "mmem:cat?" answer: used bytes up to the
// first comma, free bytes up to the second. `used` is set once a first comma exists,
// `free` only when a second one follows.
struct CatalogCounts {
  std::optional<std::int32_t> used;
  std::optional<std::int32_t> free;
  // The same figures read into 64 bits, signed as the instrument wrote them: what a
  // record of the run reports ("-5" stays -5, "4000000000" stays whole), while the
  // checks compare the 32-bit values above.
  std::optional<std::int64_t> usedAsGiven;
  std::optional<std::int64_t> freeAsGiven;
  // The figures' texts as the instrument wrote them, blanks around them left out: a
  // figure too large for 64 bits is kept whole here, for the record.
  std::string usedText;
  std::string freeText;
};
CatalogCounts ParseCatalogCounts(const std::string& catalogLine);

// Whether two names are one name on the instrument's drive, which does not tell upper
// from lower case: ASCII letters compared in one case, every other byte as it is (the
// package plan folds names the same way when it looks for names that collide).
// See docs/decisions/0061-case-blind-names.md.
bool SameNameOnDrive(std::string_view a, std::string_view b);

// Whether a "mmem:cat?" answer lists the folder `name`: an entry "NAME/" between
// double quotes, the name compared as the drive compares names (SameNameOnDrive).
// The whole entry is compared, so a name never matches a longer one that starts with
// it ("SIG" is not "SIGNAL/").
bool CatalogListsFolder(const std::string& catalogLine, const std::string& name);

// The entries of a "mmem:cat?" answer that are no folders: the texts between each
// pair of double quotes after the drive figures, leaving out folders ("NAME/") and
// empty entries. A file is listed in one of two forms, by its name alone or as
// "NAME,TYPE,SIZE" (SIZE in decimal digits); FindInCatalog tells them apart.
std::vector<std::string> CatalogFileEntries(const std::string& catalogLine);

// What a folder's catalog says of one file name. An entry names the file when it is
// the name itself (compared as the drive compares names, SameNameOnDrive), or when
// it is the sized form of it: a name may hold commas, so
// the last two commas of an entry divide it, and the file's name is what comes
// before them.
struct CatalogListing {
  enum Kind {
    kMissing,      // no entry names the file
    kNameOnly,     // listed by its name alone: the catalog gives no size
    kSized,        // listed in the sized form with `size` (once, or alike each time)
    kUnreadable,   // listed in the sized form with a size that is no decimal number
                   // of 64 bits (a sign, a blank, no digits, an overflow): `entries`
    kConflicting,  // listed in the sized form twice with different sizes: `entries`
  } kind = kMissing;
  std::uint64_t size = 0;
  std::vector<std::string> entries;  // the entries a failing listing names
};
CatalogListing FindInCatalog(const std::vector<std::string>& fileEntries,
                             const std::string& name);

}  // namespace instrument
