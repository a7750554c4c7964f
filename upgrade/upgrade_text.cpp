#include "upgrade/upgrade_text.h"

#include <climits>
#include <cstdio>

#include "platform/cnumbers.h"

namespace upgrade {

bool IsQV450Identity(const std::string& idnLine) {
  // "ZEMI/KORVALDEN,QV450," contains "KORVALDEN,QV450,", so one search covers both
  // spellings the instruments have used.
  return idnLine.find("KORVALDEN,QV450,") != std::string::npos;
}

std::optional<std::string> VersionTextFromOptions(const std::string& optLine) {
  if (optLine.find("CPU:0") == std::string::npos) return std::nullopt;
  std::size_t colon = std::string::npos;
  for (int i = 0; i < 3; ++i) {
    colon = optLine.find(':', colon == std::string::npos ? 0 : colon + 1);
    if (colon == std::string::npos) return std::nullopt;
  }
  std::size_t quote = optLine.find('"', colon + 1);
  if (quote == std::string::npos || quote == colon + 1) return std::nullopt;
  return optLine.substr(colon + 1, quote - colon - 1);
}

int VersionNumber(const std::string& versionText) {
  double scaled = platform::CAtof(versionText) * 100.0;
  // Cut toward zero, as the processor's truncating conversion does: INT_MIN for
  // anything whose cut value does not fit 32 bits, and for NaN, so that such an
  // answer ("1e12", "inf", "nan") is refused as too old a version instead of passing
  // every check. (A plain cast would be undefined.)
  if (!(scaled > -2147483649.0 && scaled < 2147483648.0)) return INT_MIN;
  return static_cast<int>(scaled);
}

CatalogCounts ParseCatalogCounts(const std::string& catalogLine) {
  CatalogCounts counts;
  std::size_t first = catalogLine.find(',');
  if (first == std::string::npos) return counts;
  counts.used = platform::CAtoi(catalogLine.substr(0, first));
  std::size_t second = catalogLine.find(',', first + 1);
  if (second == std::string::npos) return counts;
  counts.free = platform::CAtoi(catalogLine.substr(first + 1, second - first - 1));
  return counts;
}

std::vector<CatalogFile> CatalogFiles(const std::string& catalogLine) {
  std::vector<CatalogFile> files;
  std::size_t open = catalogLine.find('"');
  while (open != std::string::npos) {
    const std::size_t close = catalogLine.find('"', open + 1);
    if (close == std::string::npos) break;
    const std::string entry = catalogLine.substr(open + 1, close - open - 1);
    open = catalogLine.find('"', close + 1);

    const std::size_t sizeComma = entry.rfind(',');
    if (sizeComma == std::string::npos || sizeComma == 0) continue;
    const std::size_t typeComma = entry.rfind(',', sizeComma - 1);
    if (typeComma == std::string::npos || typeComma == 0) continue;
    const std::string digits = entry.substr(sizeComma + 1);
    // Twenty digits may already overflow 64 bits; no instrument file comes near.
    if (digits.empty() || digits.size() > 19 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      continue;
    files.push_back({entry.substr(0, typeComma), std::stoull(digits)});
  }
  return files;
}

CopyCheck CheckCopies(const std::string& catalogLine, const std::vector<SentFile>& sent,
                      bool sizesReported) {
  const std::vector<CatalogFile> listed = CatalogFiles(catalogLine);
  CopyCheck check;
  if (listed.empty() && !sizesReported) {
    check.outcome = CopyCheck::kNoSizes;
    return check;
  }
  for (const SentFile& file : sent) {
    std::optional<std::uint64_t> found;
    for (const CatalogFile& entry : listed) {
      if (entry.name == file.name) {
        found = entry.size;
        break;
      }
    }
    if (found && *found == file.size) continue;
    check.outcome = CopyCheck::kMismatch;
    check.name = file.name;
    check.sent = file.size;
    check.found = found;
    return check;
  }
  return check;
}

std::string CopyMismatchMessage(const std::string& remotePath, std::uint64_t sent,
                                const std::optional<std::uint64_t>& found) {
  return "The QV does not hold \"" + PrintableName(remotePath) + "\" as it was sent.\n\n" +
         "Bytes sent: " + std::to_string(sent) + "\nBytes found: " +
         (found ? std::to_string(*found) : std::string("none (the file is missing)"));
}

std::uint32_t FlashSize(std::int32_t used, std::int32_t free) {
  return static_cast<std::uint32_t>(used) + static_cast<std::uint32_t>(free);
}

std::uint32_t FreeBytesNeeded(int versionNumber) {
  if (versionNumber <= 399) return 9000000u;
  if (versionNumber >= 501 && versionNumber <= 559) return 4500000u;
  return 0;
}

bool TakesFtpPath(std::int64_t majorVersion) { return majorVersion <= 5; }

std::string AddressText(std::uint32_t address) {
  char text[32];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", static_cast<int>((address >> 24) & 0xFF),
                static_cast<int>((address >> 16) & 0xFF), static_cast<int>((address >> 8) & 0xFF),
                static_cast<int>(address & 0xFF));
  return text;
}

std::string ConnectingLine(const std::string& address) {
  return "Connecting to QV (" + address + ") .....";
}

std::string FolderBanner(const std::string& name) { return "******  " + name + "  ******"; }

std::string CopyingLine(const std::string& name) { return "Copying... " + name; }

int ProgressPercent(double bytesDone, double bytesTotal) {
  if (bytesTotal <= 0.0) return 0;
  double percent = bytesDone / bytesTotal * 100.0;
  // A file that grew after the walk could carry the share past the bar's end.
  if (percent >= 100.0) return 100;
  // Below zero, and "not a number" (a size that is itself not a number), is no share:
  // converting NaN to int would be undefined.
  if (!(percent > 0.0)) return 0;
  return static_cast<int>(percent);
}

bool IsSafeName(const std::string& name) {
  for (unsigned char c : name)
    if (c == '"' || c < 0x20 || c == 0x7F) return false;
  return true;
}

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
  const std::string where = remotePath.empty() ? "" : " at " + remotePath;
  return "COPY FAILED" + where + ": the QV is only partly upgraded. Run Copy again.";
}

std::string InterruptedLine(const std::string& remotePath) {
  if (remotePath.empty())
    return "COPY FAILED: interrupted before anything was written to the QV. Run Copy again.";
  return "COPY FAILED at " + remotePath +
         ": interrupted, the QV is only partly upgraded. Run Copy again.";
}

std::string NoPackageMessage(const std::string& folder) {
  return "No upgrade package in \"" + folder +
         "\".\n\nThe folders Target and MainFrame there hold no files, so nothing would "
         "be copied to the QV. Please put the package there, then try again.";
}

}  // namespace upgrade
