/*
 * Compares read-back bytes with the package file as they arrive. Open resets all state. Feed walks
 * the fed bytes against chunks that FillChunk reads from the package file. FirstDifference, called
 * after the last Feed, settles whether the package file also ended there.
 */
#include "upgrade/file_comparison.h"

#include <algorithm>
#include <cstring>

namespace upgrade {

bool FileComparison::Open() {
  m_chunk.clear();
  m_used = 0;
  m_offset = 0;
  m_bLocalEnded = false;
  m_bReadFailed = false;
  m_difference.reset();
  return m_file.Open(m_path);
}

bool FileComparison::FillChunk() {
  if (m_used < m_chunk.size()) return true;
  if (m_bLocalEnded) return false;
  m_chunk.resize(kComparisonChunk);
  const long got = m_file.Read(m_chunk.data(), m_chunk.size());
  if (got < 0) {
    m_bReadFailed = true;
    m_chunk.clear();
    return false;
  }
  m_chunk.resize(static_cast<std::size_t>(got));
  m_used = 0;
  // A zero-byte read marks the package file's end, so later calls do not read the file again.
  if (got == 0) m_bLocalEnded = true;
  return got > 0;
}

bool FileComparison::Feed(const char* data, std::size_t size) {
  if (m_difference || m_bReadFailed) return false;
  while (size > 0) {
    if (!FillChunk()) {
      if (m_bReadFailed) return false;
      m_difference = m_offset;  // the read-back goes on past the package file's end
      return false;
    }
    const std::size_t n = std::min(size, m_chunk.size() - m_used);
    const char* local = m_chunk.data() + m_used;
    if (std::memcmp(local, data, n) != 0) {
      // memcmp only says that the span differs; mismatch finds the exact byte. For example, a
      // difference 5 bytes into a chunk that starts at offset 32768 gives 32773.
      const auto at = std::mismatch(local, local + n, data).first - local;
      m_difference = m_offset + static_cast<std::uint64_t>(at);
      return false;
    }
    m_used += n;
    m_offset += n;
    data += n;
    size -= n;
  }
  return true;
}

std::optional<std::uint64_t> FileComparison::FirstDifference() {
  if (m_difference || m_bReadFailed) return m_difference;
  // Equal so far: equal only when the package file ends here too.
  if (FillChunk()) m_difference = m_offset;
  return m_difference;
}

}  // namespace upgrade
