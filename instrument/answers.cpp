#include "instrument/answers.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "platform/cnumbers.h"

namespace instrument {

BlockHeader ParseBlockHeader(std::string_view bytes) {
  BlockHeader header;
  if (bytes.empty()) return header;
  if (bytes[0] != '#') {
    header.status = BlockHeader::kNotBlock;
    return header;
  }
  if (bytes.size() < 2) return header;
  if (bytes[1] < '1' || bytes[1] > '9') {
    header.status = BlockHeader::kNotBlock;
    return header;
  }
  const std::size_t digits = static_cast<std::size_t>(bytes[1] - '0');
  std::uint64_t length = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    if (2 + i >= bytes.size()) return header;  // more digits to come
    const char c = bytes[2 + i];
    if (c < '0' || c > '9') {
      header.status = BlockHeader::kNotBlock;
      return header;
    }
    length = length * 10 + static_cast<std::uint64_t>(c - '0');  // at most 9 digits
  }
  header.status = BlockHeader::kComplete;
  header.headerBytes = 2 + digits;
  header.length = length;
  return header;
}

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

namespace {

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

CatalogCounts ParseCatalogCounts(const std::string& catalogLine) {
  CatalogCounts counts;
  std::size_t first = catalogLine.find(',');
  if (first == std::string::npos) return counts;
  counts.used = platform::CAtoi(catalogLine.substr(0, first));
  counts.usedAsGiven = platform::CAtoll(catalogLine.substr(0, first));
  counts.usedText = Trimmed(catalogLine.substr(0, first));
  std::size_t second = catalogLine.find(',', first + 1);
  if (second == std::string::npos) return counts;
  counts.free = platform::CAtoi(catalogLine.substr(first + 1, second - first - 1));
  counts.freeAsGiven = platform::CAtoll(catalogLine.substr(first + 1, second - first - 1));
  counts.freeText = Trimmed(catalogLine.substr(first + 1, second - first - 1));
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
// commas of the entry right after the name (the name compared as the drive does).
bool IsSizedEntryOf(const std::string& entry, const std::string& name) {
  if (entry.size() <= name.size() ||
      !SameNameOnDrive(std::string_view(entry).substr(0, name.size()), name) ||
      entry[name.size()] != ',')
    return false;
  return std::count(entry.begin() + static_cast<std::ptrdiff_t>(name.size()) + 1, entry.end(),
                    ',') == 1;
}

}  // namespace

bool SameNameOnDrive(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

bool CatalogListsFolder(const std::string& catalogLine, const std::string& name) {
  std::size_t open = catalogLine.find('"');
  while (open != std::string::npos) {
    const std::size_t close = catalogLine.find('"', open + 1);
    if (close == std::string::npos) break;
    const std::string_view entry = std::string_view(catalogLine).substr(open + 1, close - open - 1);
    if (!entry.empty() && entry.back() == '/' &&
        SameNameOnDrive(entry.substr(0, entry.size() - 1), name))
      return true;
    open = catalogLine.find('"', close + 1);
  }
  return false;
}

CatalogListing FindInCatalog(const std::vector<std::string>& fileEntries,
                             const std::string& name) {
  CatalogListing listing;
  bool alone = false;
  std::optional<std::string> sizedEntry;       // the first readable sized entry
  std::optional<std::string> unreadableEntry;  // the first sized entry without a size
  for (const std::string& entry : fileEntries) {
    if (SameNameOnDrive(entry, name)) {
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

}  // namespace instrument
