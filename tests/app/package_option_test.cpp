// The dialog program's --package option.
#include "app/package_option.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// PackageFolderOption reads only --package from the raw argv and skips everything else, toolkit
// options included. The last value counts. A missing or empty value gives nullopt instead of an
// error, which differs from ParseDialogOptions.
TEST(PackageFolderOption, FolderGivenOrLeftBesideTheProgram) {
  const struct {
    const char* name;
    std::vector<const char*> args;
    std::optional<std::string> folder;
  } rows[] = {
      {"none", {"QVUpgrade"}, std::nullopt},
      {"separate", {"QVUpgrade", "--package", "/srv/release 5.6"}, "/srv/release 5.6"},
      {"joined", {"QVUpgrade", "--package=C:\\Release"}, "C:\\Release"},
      {"last one counts", {"QVUpgrade", "--package", "a", "--package", "b"}, "b"},
      {"among toolkit options", {"QVUpgrade", "-style", "fusion", "--package", "p"}, "p"},
      {"no folder after it", {"QVUpgrade", "--package"}, std::nullopt},
      {"empty folder", {"QVUpgrade", "--package", ""}, std::nullopt},
      {"empty joined", {"QVUpgrade", "--package="}, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Here each row already carries the program name at index zero, so argc is the full row size.
    EXPECT_EQ(app::PackageFolderOption(static_cast<int>(row.args.size()), row.args.data()),
              row.folder);
  }
}

}  // namespace
