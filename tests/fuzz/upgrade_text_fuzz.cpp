// The texts the upgrade reads from the instrument: identity, options, version and
// catalog answers of any content, the read-back of the files a catalog names; the
// name checks on any local name.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "instrument/answers.h"
#include "platform/socket.h"
#include "upgrade/upgrade_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  instrument::IsQV450Identity(line);
  if (auto version = instrument::VersionTextFromOptions(line)) {
    if (version->empty() || version->find('"') != std::string::npos) __builtin_trap();
    upgrade::FreeBytesNeeded(instrument::VersionNumber(*version));
  }
  instrument::VersionNumber(line);
  const instrument::CatalogCounts counts = instrument::ParseCatalogCounts(line);
  if (counts.free && !counts.used) __builtin_trap();
  if (counts.used && counts.free) upgrade::FlashSize(*counts.used, *counts.free);

  // Every file entry of a catalog names a file: the entry's own text, and, where the
  // entry has two commas, the name before its last two. A check of files under such
  // names says what it found in a message of printable lines.
  const std::vector<std::string> entries = instrument::CatalogFileEntries(line);
  std::vector<upgrade::SentFile> sent;
  for (const std::string& entry : entries) {
    if (entry.empty() || entry.back() == '/' || entry.find('"') != std::string::npos)
      __builtin_trap();
    if (instrument::FindInCatalog(entries, entry).kind == instrument::CatalogListing::kMissing)
      __builtin_trap();
    const std::size_t sizeComma = entry.rfind(',');
    if (sizeComma != std::string::npos && sizeComma > 0) {
      const std::size_t typeComma = entry.rfind(',', sizeComma - 1);
      if (typeComma != std::string::npos && typeComma > 0 &&
          instrument::FindInCatalog(entries, entry.substr(0, typeComma)).kind ==
              instrument::CatalogListing::kMissing)
        __builtin_trap();
    }
    sent.push_back({entry, entry.size(), ""});
  }
  const upgrade::CopyCheck check = upgrade::CheckCopies(line, sent);
  if (!check.confirmed) {
    for (unsigned char c : upgrade::CopyCheckMessage("/F0:/" + check.name, check))
      if (c != '\n' && (c < 0x20 || c == 0x7F)) __builtin_trap();
  }

  // A name is safe exactly when its printable form needs no escape.
  const std::string printable = upgrade::PrintableName(line);
  for (unsigned char c : printable)
    if (c < 0x20 || c == 0x7F) __builtin_trap();
  if (upgrade::IsSafeName(line) != (printable == line && line.find('"') == std::string::npos))
    __builtin_trap();

  // Two doubles and an address from the first bytes.
  if (size >= 16) {
    double done, total;
    std::memcpy(&done, data, 8);
    std::memcpy(&total, data + 8, 8);
    const int percent = upgrade::ProgressPercent(done, total);
    if (percent < 0 || percent > 100) __builtin_trap();
    std::uint32_t address;
    std::memcpy(&address, data, 4);
    platform::DottedAddress(address);
  }
  return 0;
}
