// The texts the upgrade reads from the instrument and the lines it writes for the
// user, as pure functions: the identity and version answers, the catalog figures,
// the address text, the capacity rules, the status line formats and the check that
// a package name can travel inside a quoted instrument path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace upgrade {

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
};
CatalogCounts ParseCatalogCounts(const std::string& catalogLine);

// The entries of a "mmem:cat?" answer that are no folders: the texts between each
// pair of double quotes after the drive figures, leaving out folders ("NAME/") and
// empty entries. A file is listed in one of two forms, by its name alone or as
// "NAME,TYPE,SIZE" (SIZE in decimal digits); FindInCatalog tells them apart.
std::vector<std::string> CatalogFileEntries(const std::string& catalogLine);

// What a folder's catalog says of one file name. An entry names the file when it is
// the name itself, or when it is the sized form of it: a name may hold commas, so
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

// A file sent into a folder, with the size it had when it was sent.
struct SentFile {
  std::string name;
  std::uint64_t size = 0;
};
// What a folder's catalog says about the files just sent into it.
struct CopyCheck {
  // Every file is listed, with the size sent wherever the catalog gives a size.
  bool confirmed = true;
  // Confirmed, and at least one file only by its name (the catalog gave no size).
  bool byNameOnly = false;
  // The first file not listed as sent, and what the catalog says of it.
  std::string name;
  std::uint64_t sent = 0;
  CatalogListing listing;
  // Whether a later catalog may yet list the file as sent: it is missing or listed
  // short, as a drive that is still storing it lists it. A file listed too long, or
  // with a size that cannot be read, will not mend itself.
  bool MayStillArrive() const {
    return listing.kind == CatalogListing::kMissing ||
           (listing.kind == CatalogListing::kSized && listing.size < sent);
  }
};
// Checks every sent file against the folder's catalog line; the first file that is
// not listed as sent is named.
CopyCheck CheckCopies(const std::string& catalogLine, const std::vector<SentFile>& sent);
// What the catalog shows of a file, as the message's "Bytes found:" gives it: the
// size, "none (the file is missing)", or why no size can be taken (with the entries).
std::string FoundText(const CatalogListing& listing);
// The message for the file a failed check names, at its instrument path: what the
// catalog showed of it (nothing, another size, a size that cannot be read, two sizes).
std::string CopyCheckMessage(const std::string& remotePath, const CopyCheck& check);
// The status line, given once at the end of a run in which some file was confirmed
// by its name alone.
inline constexpr const char* kNoSizesLine =
    "The QV does not report file sizes: the copied files were checked by name only.";

// Used plus free bytes as the drive's size: a 32-bit sum, wrapping as the
// instrument's own arithmetic does.
std::uint32_t FlashSize(std::int32_t used, std::int32_t free);

// Capacity rules of an upgrade. Versions of 200 and below are too old to upgrade.
inline constexpr int kOldestUpgradableVersion = 201;
inline constexpr std::uint32_t kMinimumFlashSize = 32000000u;
// Free bytes the upgrade needs on a drive whose software has version number v
// (0: no requirement): 9,000,000 up to 399, 4,500,000 from 501 to 559.
std::uint32_t FreeBytesNeeded(int versionNumber);

// Whether a PC whose Windows reports this major version sends the package through the
// instrument's FTP server (Windows XP and older, or an unknown version: 0) rather than
// as "mmem:data" blocks.
bool TakesFtpPath(std::int64_t majorVersion);


// Status lines.
std::string ConnectingLine(const std::string& address);  // "Connecting to QV (a.b.c.d) ....."
std::string FolderBanner(const std::string& name);       // "******  NAME  ******"
std::string CopyingLine(const std::string& name);        // "Copying... NAME"
// The line after a transfer that stopped part of the way: which file it stopped at
// (its instrument path; the run's first steps when it is empty), that the QV now
// holds a mixture of old and new files, and what to do about it.
std::string PartlyUpgradedLine(const std::string& remotePath);
// The same for a run that the user or the system stopped (Ctrl+C, a termination
// request, the end of the session): where it stopped, that it was interrupted, and
// what the QV holds now. An empty path: the run stopped before it wrote anything to
// the QV, which therefore holds what it held before.
std::string InterruptedLine(const std::string& remotePath);

// The message when neither Target nor MainFrame in `folder` holds a file.
std::string NoPackageMessage(const std::string& folder);

// Position of the progress bar: the share of the package folder's bytes sent so
// far, in whole percent cut toward zero; 0 when the folder holds no bytes.
int ProgressPercent(double bytesDone, double bytesTotal);

// A local name can go to the instrument only when it holds no double quote and no
// control character (below 0x20, or 0x7F): the name travels inside a quoted path on
// a CR LF-ended command line (and on the FTP control line), where such a character
// would end the path early or start a command of its own.
bool IsSafeName(const std::string& name);
// The name with its double quotes and control characters written out (\", \r, \n,
// \t, \xHH), for a message that names it between double quotes.
std::string PrintableName(const std::string& name);

}  // namespace upgrade
