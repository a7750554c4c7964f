// The judgements the upgrade makes on the instrument's answers and the lines it
// writes for the user, as pure functions: the capacity rules, the check of a folder's
// copies against its catalog, the status line formats and the check that a package
// name can travel inside a quoted instrument path. The answers themselves are read by
// instrument/answers.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "instrument/answers.h"
#include "upgrade/copy_forecast.h"

namespace upgrade {

// A file sent into a folder, with the size it had when it was sent.
struct SentFile {
  std::string name;
  std::uint64_t size = 0;
  std::string localPath;  // the package file it was sent from
};
// How a file written to the instrument was found to be there, weakest first: listed
// by its name, listed with the size sent, or read back byte for byte.
enum class CheckLevel { kName, kSize, kContent };
// What a run wrote to the instrument's drive.
struct RunWrites {
  int sent = 0;       // files written whole
  int unchanged = 0;  // files left as they were: read back equal to the package's
  // Something was written: a folder made, or a file begun (whole or not).
  bool changed = false;
};
// What a run checks after writing: content where the instrument can read files back
// (else names and sizes), or names and sizes only.
enum class VerifyMode { kContent, kSize };
// "name", "size", "content".
const char* CheckLevelName(CheckLevel level);
// What a folder's catalog says about the files just sent into it.
struct CopyCheck {
  // Every file is listed, with the size sent wherever the catalog gives a size.
  bool confirmed = true;
  // Confirmed, and at least one file only by its name (the catalog gave no size).
  bool byNameOnly = false;
  // The first file not listed as sent, and what the catalog says of it.
  std::string name;
  std::uint64_t sent = 0;
  instrument::CatalogListing listing;
  // Whether a later catalog may yet list the file as sent: it is missing or listed
  // short, as a drive that is still storing it lists it. A file listed too long, or
  // with a size that cannot be read, will not mend itself.
  bool MayStillArrive() const {
    return listing.kind == instrument::CatalogListing::kMissing ||
           (listing.kind == instrument::CatalogListing::kSized && listing.size < sent);
  }
};
// Checks every sent file against the folder's catalog line; the first file that is
// not listed as sent is named.
CopyCheck CheckCopies(const std::string& catalogLine, const std::vector<SentFile>& sent);
// What the catalog shows of a file, as the message's "Bytes found:" gives it: the
// size, "none (the file is missing)", or why no size can be taken (with the entries).
std::string FoundText(const instrument::CatalogListing& listing);
// The message for the file a failed check names, at its instrument path: what the
// catalog showed of it (nothing, another size, a size that cannot be read, two sizes).
std::string CopyCheckMessage(const std::string& remotePath, const CopyCheck& check);
// The status line, given once at the end of a run in which some file was confirmed
// by its name alone.
inline constexpr const char* kNoSizesLine =
    "The QV does not report file sizes: the copied files were checked by name only.";

// The message when "mmem:mdir" left no folder at `remotePath` (its instrument path):
// the parent's catalog, read after the command, does not list it.
std::string FolderNotMadeMessage(const std::string& remotePath);
// The message when the drive holds an entry of the other kind under a name of the
// package (compared as the drive compares names): a file where the package needs a
// folder (`packageNeedsFolder`), or a folder where it needs a file.
std::string KindOnDriveMessage(const std::string& remotePath, bool packageNeedsFolder);
// The message for a file whose content read back differs from its package file: the
// bytes sent, the bytes that came back, and the offset (from 0) of the first byte
// that differs. `announced`: the length the instrument's block header announced,
// named when it is not the count that came (a read stopped at the difference, or
// ended by a header that promised more than came). `longer`: the read-back went on
// past the file's length, and was ended at its first byte past it.
std::string ContentDiffersMessage(const std::string& remotePath, std::uint64_t sent,
                                  std::uint64_t readBack, std::uint64_t offset,
                                  std::optional<std::uint64_t> announced = std::nullopt,
                                  bool longer = false);
// Why a read-back that did not come whole by its deadline failed, in words: the time
// allowed and the file's length it was allowed for, and the bytes that had come.
std::string ReadBackTooSlowText(std::uint64_t fileBytes, std::int64_t allowedMs,
                                std::uint64_t received);
// An answer of the instrument that is no block (an error line, or the raw bytes of an
// answer the client cannot read), quoted as one line for the eyes: control
// characters written out (platform::EscapeControls), and bytes that are no UTF-8
// written out as "\xHH" too, so that no raw file byte reaches a box, a terminal or
// a JSON document. See docs/decisions/0062-answers-as-given.md.
std::string QuotedAnswer(const std::string& answer);
// The message for a file the instrument did not read back, though it read the run's
// files back before: why (no answer, its answer, a connection failure).
std::string ReadBackFailedMessage(const std::string& remotePath, const std::string& why);
// The status line, given once at the end of a run whose instrument did not read its
// files back: names and sizes were all that could be checked.
inline constexpr const char* kSizeOnlyLine =
    "The QV does not read files back: the copied files were checked by name and size only.";
// The same line of a rerun meant to leave unchanged files: without a read-back no file
// could be found unchanged, so every file was sent.
inline constexpr const char* kEveryFileSentLine =
    "The QV does not read files back: every file was sent, and checked by name and size only.";

// Room on the drive. Writing a file of `bytes` bytes over the file of that name that
// the folder's catalog lists (`replaced`) takes its own size less the replaced file's,
// and never less than nothing: a file larger than its replacement frees its surplus
// only once the replacement is written, and files sent before it may need that room
// already. A file listed without a size (or with one that cannot be read) frees
// nothing that the run can count on; a missing one frees nothing at all.
std::uint64_t SpaceNeed(std::uint64_t bytes, const instrument::CatalogListing& replaced);
// Whether `needed` bytes fit into the free bytes the catalog gives, read as the
// unsigned figure the drive reports.
bool FitsOnDrive(std::uint64_t needed, std::int32_t freeBytes);
// The message of a package that does not fit: the bytes it needs (after the files it
// replaces) and the bytes free.
std::string NoSpaceForPackageMessage(std::uint64_t needed, std::int32_t freeBytes);

// Used plus free bytes as the drive's size: a 32-bit sum, wrapping as the
// instrument's own arithmetic does.
std::uint32_t FlashSize(std::int32_t used, std::int32_t free);

// Capacity rules of an upgrade. Versions of 200 and below are too old to upgrade.
inline constexpr int kOldestUpgradableVersion = 201;
inline constexpr std::uint32_t kMinimumFlashSize = 32000000u;
// Free bytes the upgrade needs on a drive whose software has version number v
// (0: no requirement): 9,000,000 up to 399, 4,500,000 from 501 to 559.
std::uint32_t FreeBytesNeeded(int versionNumber);


// The box that closes a completed run: it asks for the reboot that loads the new
// files, or, after a rerun that wrote nothing (every file was found in place), says
// that none is needed.
inline constexpr const char* kCompletedRebootMessage =
    "Copy successfully completed !\n\nPlease reboot the QV.";
inline constexpr const char* kCompletedUnchangedMessage =
    "Copy successfully completed !\n\nThe QV already held every file, so no reboot is needed.";

// Status lines.
std::string ConnectingLine(const std::string& address);  // "Connecting to QV (a.b.c.d) ....."
std::string FolderBanner(const std::string& name);       // "******  NAME  ******"
// The line before Target's files (mirrored to the drive's root) and the one before
// MainFrame's (to its SYSTEM folder).
inline constexpr const char* kTargetLine = "Copying ALL modules ...";
inline constexpr const char* kMainFrameLine = "Copying System files ...";
// The first status lines of a run at `address` that has ticked KMR5 and PNR5 and sent
// three signal files, as the documentation's screenshots show a run under way.
std::vector<std::string> SampleRunLines(const std::string& address);
std::string CopyingLine(const std::string& name);        // "Copying... NAME"
// A file left as it was: read back equal to its package file.
std::string UnchangedLine(const std::string& name);      // "Unchanged... NAME"
// The line after a transfer that stopped part of the way: which file it stopped at
// (its instrument path; the run's first steps when it is empty), that the QV now
// holds a mixture of old and new files, and what to do about it.
std::string PartlyUpgradedLine(const std::string& remotePath);
// The same for a run that the user or the system stopped (Ctrl+C, a termination
// request, the end of the session): where it stopped, that it was interrupted, and
// what the QV holds now. An empty path: the run stopped before it wrote anything to
// the QV, which therefore holds what it held before.
std::string InterruptedLine(const std::string& remotePath);
// The line of a check (which never writes) that was stopped the same way.
inline constexpr const char* kCheckInterruptedLine =
    "CHECK interrupted: nothing was written to the QV.";
// What a check found a Copy would send, for the log: "would send 6 folders, 5 files,
// 1,234,567 bytes on the block path, estimated 3.6 s at a round trip of 1.0 ms".
std::string ForecastLine(const CopyForecast& forecast);
// The round trips the checks' queries took, for the log, in the order they were asked:
// "query round trips: 0.21, 0.18, 0.35 ms".
std::string RoundTripsLine(const std::vector<std::chrono::microseconds>& measured);

// The message when neither Target nor MainFrame in `folder` holds a file.
std::string NoPackageMessage(const std::string& folder);
// The message when `folder` (given, or the program's own) holds neither Target nor
// MainFrame.
std::string NoPackageFoldersMessage(const std::string& folder);
// The message when no package folder was given and the program, installed in a system
// folder, has none of its own (the dialog's folder chooser was cancelled).
std::string NoPackageGivenMessage();
// The message when the folder the user chose holds neither Target nor MainFrame.
std::string NotAPackageMessage(const std::string& folder);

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
