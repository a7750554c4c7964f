#include "upgrade/upgrade_text.h"

#include <algorithm>
#include <climits>
#include <cstdint>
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

std::vector<std::string> CatalogFileEntries(const std::string& catalogLine) {
  std::vector<std::string> entries;
  std::size_t open = catalogLine.find('"');
  while (open != std::string::npos) {
    const std::size_t close = catalogLine.find('"', open + 1);
    if (close == std::string::npos) break;
    std::string entry = catalogLine.substr(open + 1, close - open - 1);
    open = catalogLine.find('"', close + 1);
    if (entry.empty() || entry.back() == '/') continue;
    entries.push_back(std::move(entry));
  }
  return entries;
}

namespace {

// SIZE of a sized entry: decimal digits only, within 64 bits.
std::optional<std::uint64_t> EntrySize(const std::string& digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Whether `entry` is the sized form of `name`: "NAME,TYPE,SIZE" with the last two
// commas of the entry right after the name.
bool IsSizedEntryOf(const std::string& entry, const std::string& name) {
  if (entry.size() <= name.size() || entry.compare(0, name.size(), name) != 0 ||
      entry[name.size()] != ',')
    return false;
  return std::count(entry.begin() + static_cast<std::ptrdiff_t>(name.size()) + 1, entry.end(),
                    ',') == 1;
}

}  // namespace

CatalogListing FindInCatalog(const std::vector<std::string>& fileEntries,
                             const std::string& name) {
  CatalogListing listing;
  bool alone = false;
  std::optional<std::string> sizedEntry;       // the first readable sized entry
  std::optional<std::string> unreadableEntry;  // the first sized entry without a size
  for (const std::string& entry : fileEntries) {
    if (entry == name) {
      alone = true;
      continue;
    }
    if (!IsSizedEntryOf(entry, name)) continue;
    const std::optional<std::uint64_t> size = EntrySize(entry.substr(entry.rfind(',') + 1));
    if (!size) {
      if (!unreadableEntry) unreadableEntry = entry;
    } else if (!sizedEntry) {
      sizedEntry = entry;
      listing.size = *size;
    } else if (*size != listing.size && listing.kind != CatalogListing::kConflicting) {
      listing.kind = CatalogListing::kConflicting;
      listing.entries = {*sizedEntry, entry};
    }
  }
  // A size that cannot be read fails the file, whatever else is listed for it; but
  // where the catalog lists the name alone and no size for it, such an entry is the
  // name of another file ("A,B,C" beside "A").
  if (unreadableEntry && (sizedEntry || !alone))
    return {CatalogListing::kUnreadable, 0, {*unreadableEntry}};
  if (listing.kind == CatalogListing::kConflicting) return listing;
  if (sizedEntry)
    listing.kind = CatalogListing::kSized;
  else if (alone)
    listing.kind = CatalogListing::kNameOnly;
  return listing;
}

CopyCheck CheckCopies(const std::string& catalogLine, const std::vector<SentFile>& sent) {
  const std::vector<std::string> entries = CatalogFileEntries(catalogLine);
  CopyCheck check;
  for (const SentFile& file : sent) {
    CatalogListing listing = FindInCatalog(entries, file.name);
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

std::string FoundText(const CatalogListing& listing) {
  switch (listing.kind) {
    case CatalogListing::kSized:
      return std::to_string(listing.size);
    case CatalogListing::kUnreadable:
    case CatalogListing::kConflicting: {
      std::string found = listing.kind == CatalogListing::kUnreadable
                              ? "the size could not be read"
                              : "two different sizes";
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

std::uint32_t FlashSize(std::int32_t used, std::int32_t free) {
  return static_cast<std::uint32_t>(used) + static_cast<std::uint32_t>(free);
}

std::uint32_t FreeBytesNeeded(int versionNumber) {
  if (versionNumber <= 399) return 9000000u;
  if (versionNumber >= 501 && versionNumber <= 559) return 4500000u;
  return 0;
}

bool TakesFtpPath(std::int64_t majorVersion) { return majorVersion <= 5; }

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
