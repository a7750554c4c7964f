// The comparison of a file read back from the instrument with the package file it
// was written from, made as the bytes arrive: the package file is read alongside in
// chunks, so a file of any size is compared in a fixed amount of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace upgrade {

// Bytes of the package file read at a time.
inline constexpr std::size_t kComparisonChunk = 32 * 1024;

class FileComparison {
 public:
  // Compares against the package file at `localPath`.
  explicit FileComparison(std::string localPath) : m_path(std::move(localPath)) {}
  // Opens the package file; false when it cannot be read.
  bool Open();
  // The next bytes read back. False once a difference is known (no more are needed),
  // or the package file could not be read (ReadFailed).
  bool Feed(const char* data, std::size_t size);
  // After the last byte read back: the offset of the first byte that differs, counted
  // from 0 (a read-back shorter or longer than the package file differs where the
  // shorter one ends); nothing when both are equal.
  std::optional<std::uint64_t> FirstDifference();
  bool ReadFailed() const { return m_bReadFailed; }

 private:
  // Makes sure the chunk holds the package byte at m_offset; false at its end.
  bool FillChunk();

  std::string m_path;
  platform::InputFile m_file;
  std::vector<char> m_chunk;
  std::size_t m_used = 0;       // bytes of m_chunk already compared
  std::uint64_t m_offset = 0;   // bytes compared so far
  bool m_bLocalEnded = false;
  bool m_bReadFailed = false;
  std::optional<std::uint64_t> m_difference;
};

}  // namespace upgrade
