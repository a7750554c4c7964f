/*
 * Builds the upgrade's messages and status lines and makes its small judgements on instrument
 * answers: checking sent files against a folder catalog, weighing room on the drive, version
 * capacity thresholds and the progress share. Each function takes values and returns a string or
 * number, with no state kept between calls. Catalog parsing comes from the instrument answers
 * functions (CatalogFileEntries, FindInCatalog). Most names quoted in messages pass through
 * PrintableName, and QuotedAnswer also writes out bytes that are not valid UTF-8.
 */
#include "upgrade/upgrade_text.h"

#include <cstdint>
#include <cstdio>

#include "platform/control_escape.h"
#include "runlog/run_log.h"

namespace upgrade {

using instrument::CatalogListing;

// The catalog line is parsed once, then files are checked in send order. Example: A (100 bytes)
// listed without a size sets byNameOnly and the walk goes on; B (200 bytes) listed at 150 stops it
// with confirmed false, name B, sent 200. byNameOnly is then cleared, because it only describes a
// confirmed check. An empty `sent` leaves the check confirmed.
CopyCheck CheckCopies(const std::string& catalogLine, const std::vector<SentFile>& sent) {
  const std::vector<std::string> entries = instrument::CatalogFileEntries(catalogLine);
  CopyCheck check;
  for (const SentFile& file : sent) {
    CatalogListing listing = instrument::FindInCatalog(entries, file.name);
    if (listing.kind == CatalogListing::kNameOnly) {
      check.byNameOnly = true;
      continue;
    }
    if (listing.kind == CatalogListing::kSized && listing.size == file.size) continue;
    check.confirmed = false;
    check.byNameOnly = false;
    check.name = file.name;
    check.sent = file.size;
    check.listing = std::move(listing);
    return check;
  }
  return check;
}

// Only kSized yields a number. A kind not named in the cases, missing among them, reads as a
// missing file; CheckCopies never fails a file on a name-only listing, so that kind does not reach
// here from it.
std::string FoundText(const CatalogListing& listing) {
  switch (listing.kind) {
    case CatalogListing::kSized:
      return std::to_string(listing.size);
    case CatalogListing::kUnreadable:
    case CatalogListing::kConflicting: {
      std::string found = listing.kind == CatalogListing::kUnreadable
                              ? "the size could not be read"
                              : "two different sizes";
      // Two entries give ` (the catalog lists "a" and "b")`, each entry passed through
      // PrintableName.
      for (std::size_t i = 0; i < listing.entries.size(); ++i)
        found += (i == 0 ? " (the catalog lists \"" : " and \"") +
                 PrintableName(listing.entries[i]) + "\"";
      return found + ")";
    }
    default:
      return "none (the file is missing)";
  }
}

std::string CopyCheckMessage(const std::string& remotePath, const CopyCheck& check) {
  return "The QV does not hold \"" + PrintableName(remotePath) + "\" as it was sent.\n\n" +
         "Bytes sent: " + std::to_string(check.sent) + "\nBytes found: " + FoundText(check.listing);
}

std::string FolderNotMadeMessage(const std::string& remotePath) {
  return "The QV did not make the folder \"" + PrintableName(remotePath) +
         "\".\n\nNothing was sent into it.";
}

std::string KindOnDriveMessage(const std::string& remotePath, bool packageNeedsFolder) {
  return packageNeedsFolder
             ? "The QV holds a file \"" + PrintableName(remotePath) +
                   "\" where the package needs a folder.\n\nNothing was sent into it. Remove "
                   "the file from the QV, then try again."
             : "The QV holds a folder \"" + PrintableName(remotePath) +
                   "\" where the package needs a file.\n\nRemove the folder from the QV, then "
                   "try again.";
}

// kContent breaks out to the final return, so a value outside the three cases also reads as
// "content".
const char* CheckLevelName(CheckLevel level) {
  switch (level) {
    case CheckLevel::kName:
      return "name";
    case CheckLevel::kSize:
      return "size";
    case CheckLevel::kContent:
      break;
  }
  return "content";
}

std::string ContentDiffersMessage(const std::string& remotePath, std::uint64_t sent,
                                  std::uint64_t readBack, std::uint64_t offset,
                                  std::optional<std::uint64_t> announced, bool longer) {
  std::string text = "The QV does not hold \"" + PrintableName(remotePath) +
                     "\" as it was sent.\n\n" + "Bytes sent: " + std::to_string(sent);
  // The announced length is named only when it differs from the count that came, since an equal
  // figure adds nothing.
  if (announced && *announced != readBack)
    text += "\nBytes announced: " + std::to_string(*announced);
  text += "\nBytes read back: " + std::to_string(readBack) +
          "\nFirst byte that differs: offset " + std::to_string(offset);
  if (longer)
    text += "\n\nThe read-back was too long: the QV sent more bytes than the file has, and "
            "the read was ended at the first byte past its length.";
  return text;
}

std::string ReadBackTooSlowText(std::uint64_t fileBytes, std::int64_t allowedMs,
                                std::uint64_t received) {
  // A negative allowance is shown as 0. The tenths are cut toward zero, not rounded: 2,345 ms
  // reads "2.3 s".
  const auto ms = static_cast<std::uint64_t>(allowedMs < 0 ? 0 : allowedMs);
  return "The read-back was too slow: the file's " + runlog::GroupedDigits(fileBytes) +
         " bytes did not come within the " + runlog::GroupedDigits(ms / 1000) + "." +
         std::to_string(ms % 1000 / 100) + " s allowed for them (" +
         runlog::GroupedDigits(received) + " bytes came).";
}

std::string QuotedAnswer(const std::string& answer) {
  // Valid UTF-8 sequences pass to the escaper as they are; every other byte of 0x80
  // and above is written out here.
  std::string text;
  // Writes one byte as a backslash, "x" and two uppercase hex digits.
  auto hex = [&text](unsigned char c) {
    static const char digits[] = "0123456789ABCDEF";
    text += "\\x";
    text += digits[c >> 4];
    text += digits[c & 15];
  };
  const std::size_t n = answer.size();
  for (std::size_t i = 0; i < n;) {
    const auto c = static_cast<unsigned char>(answer[i]);
    // Sequence length from the lead byte; continuation bytes (0x80 to 0xBF), 0xC0, 0xC1 and 0xF5
    // and above get 0, so they are never valid leads.
    std::size_t len = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3
                                 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    // A sequence cut off by the end of the answer is invalid, as is any one whose following bytes
    // are not of the form 10xxxxxx.
    bool valid = len > 0 && i + len <= n;
    for (std::size_t k = 1; valid && k < len; ++k)
      valid = (static_cast<unsigned char>(answer[i + k]) & 0xC0) == 0x80;
    if (valid && len >= 3) {  // no overlong forms, no surrogates, nothing past U+10FFFF
      const auto second = static_cast<unsigned char>(answer[i + 1]);
      // Only the second byte decides these cases: E0 needs at least A0, ED below A0, F0 at least
      // 90, F4 below 90.
      valid = !(c == 0xE0 && second < 0xA0) && !(c == 0xED && second >= 0xA0) &&
              !(c == 0xF0 && second < 0x90) && !(c == 0xF4 && second >= 0x90);
    }
    // An invalid byte is written out alone and the walk moves one byte on, so a valid character
    // right after it still passes as itself.
    if (!valid) {
      hex(c);
      ++i;
      continue;
    }
    // Each valid character goes to the escaper on its own, so control characters are written out
    // and other characters are kept.
    text += platform::EscapeControls(std::string_view(answer).substr(i, len),
                                     platform::ControlEscape::kLine);
    i += len;
  }
  return text;
}

std::string ReadBackFailedMessage(const std::string& remotePath, const std::string& why) {
  return "The QV did not read \"" + PrintableName(remotePath) + "\" back.\n\n" + why;
}

std::uint64_t SpaceNeed(std::uint64_t bytes, const CatalogListing& replaced) {
  // Only a sized listing frees room: 5,000 bytes over a listed 3,000 need 2,000, while 3,000 over
  // 5,000 need 0, never a negative figure.
  if (replaced.kind != CatalogListing::kSized) return bytes;
  return bytes > replaced.size ? bytes - replaced.size : 0;
}

bool FitsOnDrive(std::uint64_t needed, std::int32_t freeBytes) {
  // A negative count reads as its unsigned bit pattern: -2,147,483,648 becomes 2,147,483,648 free
  // bytes.
  return needed <= static_cast<std::uint32_t>(freeBytes);
}

std::string NoSpaceForPackageMessage(std::uint64_t needed, std::int32_t freeBytes) {
  return "There isn't enough space on the QV for this package.\n\nBytes needed: " +
         runlog::GroupedDigits(needed) + "\nBytes free: " +
         runlog::GroupedDigits(static_cast<std::uint32_t>(freeBytes)) +
         "\n\nPlease remove some files from the QV first, then try again.";
}

std::uint32_t FlashSize(std::int32_t used, std::int32_t free) {
  // Both halves are taken as unsigned before adding, so the sum wraps modulo 2^32 instead of
  // overflowing a signed value.
  return static_cast<std::uint32_t>(used) + static_cast<std::uint32_t>(free);
}

std::uint32_t FreeBytesNeeded(int versionNumber) {
  // Versions 400 to 500 and 560 upward need nothing: 450 gives 0, 520 gives 4,500,000.
  if (versionNumber <= 399) return 9000000u;
  if (versionNumber >= 501 && versionNumber <= 559) return 4500000u;
  return 0;
}

std::string ConnectingLine(const std::string& address) {
  return "Connecting to QV (" + address + ") .....";
}

std::string FolderBanner(const std::string& name) { return "******  " + name + "  ******"; }

std::string CopyingLine(const std::string& name) { return "Copying... " + name; }

std::vector<std::string> SampleRunLines(const std::string& address) {
  return {ConnectingLine(address), kTargetLine,         FolderBanner("KMR5"),
          FolderBanner("SIGNAL"),  CopyingLine("A.SIG"), CopyingLine("B.SIG"),
          FolderBanner("PNR5"),    FolderBanner("SIGNAL"), CopyingLine("C.SIG")};
}
std::string UnchangedLine(const std::string& name) { return "Unchanged... " + name; }

int ProgressPercent(double bytesDone, double bytesTotal) {
  // A zero or negative total yields 0 instead of dividing by it.
  if (bytesTotal <= 0.0) return 0;
  double percent = bytesDone / bytesTotal * 100.0;
  // A file that grew after the walk could carry the share past the bar's end.
  if (percent >= 100.0) return 100;
  // Below zero, and "not a number" (a size that is itself not a number), is no share:
  // converting NaN to int would be undefined.
  if (!(percent > 0.0)) return 0;
  // Cut toward zero: 999 of 1,000 bytes is 99, so 100 appears only when every byte is counted.
  return static_cast<int>(percent);
}

bool IsSafeName(const std::string& name) {
  // An empty name passes; bytes of 0x80 and above are allowed.
  for (unsigned char c : name)
    if (c == '"' || c < 0x20 || c == 0x7F) return false;
  return true;
}

// Unlike QuotedAnswer, bytes of 0x80 and above are copied as they are; only quotes and control
// characters are written out, 0x01 as "\x01".
std::string PrintableName(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '"': out += "\\\""; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

std::string PartlyUpgradedLine(const std::string& remotePath) {
  // An empty path drops the " at ..." part, so the line reads "COPY FAILED: the QV ...".
  const std::string where = remotePath.empty() ? "" : " at " + remotePath;
  return "COPY FAILED" + where + ": the QV is only partly upgraded. Run Copy again.";
}

std::string InterruptedLine(const std::string& remotePath) {
  // An empty path means nothing reached the QV yet, so the line says it is unchanged instead of
  // partly upgraded.
  if (remotePath.empty())
    return "COPY FAILED: interrupted before anything was written to the QV. Run Copy again.";
  return "COPY FAILED at " + remotePath +
         ": interrupted, the QV is only partly upgraded. Run Copy again.";
}

std::string ForecastLine(const CopyForecast& forecast) {
  // Seconds and round trip are both written in tenths through the run log's formatter.
  const std::string seconds = runlog::Tenths(forecast.seconds) + " s at a round trip of " +
                              runlog::Tenths(forecast.roundTripMs) + " ms";
  return "would send " + std::to_string(forecast.folders) + " folders, " +
         std::to_string(forecast.files) + " files, " + runlog::GroupedDigits(forecast.bytes) +
         " bytes on the " + (forecast.method == TransferMethod::kFtp ? "FTP" : "block") + " path, estimated " + seconds;
}

std::string RoundTripsLine(const std::vector<std::chrono::microseconds>& measured) {
  if (measured.empty()) return "query round trips: none measured";
  std::string line = "query round trips: ";
  for (std::size_t i = 0; i < measured.size(); ++i) {
    // Hundredths of a millisecond, with whole numbers (no locale's comma).
    const long long hundredths = (measured[i].count() + 5) / 10;
    const std::string cents = std::to_string(hundredths % 100);
    // The hundredths are zero-padded to two digits: 1,005 µs gives 101, shown "1.01", not "1.1".
    line += (i ? ", " : "") + std::to_string(hundredths / 100) + "." +
            (cents.size() < 2 ? "0" : "") + cents;
  }
  return line + " ms";
}

std::string NoPackageMessage(const std::string& folder) {
  return "No upgrade package in \"" + folder +
         "\".\n\nThe folders Target and MainFrame there hold no files, so nothing would "
         "be copied to the QV. Please put the package there, then try again.";
}

std::string NoPackageFoldersMessage(const std::string& folder) {
  return "No upgrade package in \"" + PrintableName(folder) +
         "\".\n\nThere is no folder Target or MainFrame there. Please put the package "
         "there, or give the folder that holds it (--package DIR), then try again.";
}

std::string NoPackageGivenMessage() {
  return "No upgrade package was given.\n\nThe package is the folder that holds the "
         "folders Target and MainFrame: give it with --package DIR, or choose it when "
         "Copy asks for it.";
}

std::string NotAPackageMessage(const std::string& folder) {
  return "\"" + PrintableName(folder) +
         "\" holds no upgrade package.\n\nThe package is the folder that holds the "
         "folders Target and MainFrame. Please choose that folder.";
}

}  // namespace upgrade
