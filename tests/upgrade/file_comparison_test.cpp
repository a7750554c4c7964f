// The comparison of a file read back with its package file, fed as the bytes arrive:
// every difference is found at its first offset, whatever pieces the bytes come in
// and wherever the package file's chunks end.
#include "upgrade/file_comparison.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/sim_fixture.h"

namespace {

using testing_support::PatternBytes;
using testing_support::TempDir;

TEST(FileComparisonTest, FindsTheFirstDifferenceInAnyPieces) {
  const std::size_t big = 3 * upgrade::kComparisonChunk + 17;
  const std::string file = PatternBytes(big, 7);
  auto spoilt = [&](std::size_t at) {
    std::string s = file;
    s[at] = static_cast<char>(s[at] ^ 1);
    return s;
  };
  struct Row {
    const char* name;
    std::string readBack;
    std::optional<std::uint64_t> difference;
  } rows[] = {
      {"equal", file, std::nullopt},
      {"first byte spoilt", spoilt(0), 0},
      {"byte at a chunk border spoilt", spoilt(upgrade::kComparisonChunk), upgrade::kComparisonChunk},
      {"last byte spoilt", spoilt(big - 1), big - 1},
      {"one byte short", file.substr(0, big - 1), big - 1},
      {"nothing read back", "", 0},
      {"one byte more", file + "x", big},
  };
  TempDir dir;
  const std::string path = dir.Write("package.bin", file);
  for (const Row& r : rows) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{1000}, upgrade::kComparisonChunk + 3,
                              big + 1}) {
      if (piece == 1 && r.readBack.size() > 70000) continue;  // byte by byte: one small row
      SCOPED_TRACE(std::string(r.name) + ", pieces of " + std::to_string(piece));
      upgrade::FileComparison comparison(path);
      ASSERT_TRUE(comparison.Open());
      bool wanted = true;
      for (std::size_t at = 0; at < r.readBack.size() && wanted; at += piece)
        wanted = comparison.Feed(r.readBack.data() + at, std::min(piece, r.readBack.size() - at));
      EXPECT_EQ(comparison.FirstDifference(), r.difference);
      EXPECT_EQ(wanted, !r.difference || *r.difference >= r.readBack.size())
          << "a difference seen in the bytes stops the reading";
      EXPECT_FALSE(comparison.ReadFailed());
    }
  }
  // Byte by byte over a chunk border, on a small file of its own.
  const std::string small = PatternBytes(upgrade::kComparisonChunk + 2, 3);
  const std::string smallPath = dir.Write("small.bin", small);
  std::string readBack = small;
  readBack[upgrade::kComparisonChunk + 1] = static_cast<char>(readBack.back() ^ 2);
  upgrade::FileComparison comparison(smallPath);
  ASSERT_TRUE(comparison.Open());
  for (char c : readBack)
    if (!comparison.Feed(&c, 1)) break;
  EXPECT_EQ(comparison.FirstDifference(), upgrade::kComparisonChunk + 1);
}

TEST(FileComparisonTest, APackageFileThatCannotBeOpenedIsSaid) {
  TempDir dir;
  upgrade::FileComparison comparison(dir.path() + "/missing.bin");
  EXPECT_FALSE(comparison.Open());
}

}  // namespace
