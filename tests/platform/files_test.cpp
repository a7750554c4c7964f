// Local file operations that the program's outputs rely on: a document put in place
// under its name in one step.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/files.h"
#include "tests/support/sim_fixture.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

// The new file takes the name whether or not a file held it before; the temporary
// name is gone afterwards; a source that is not there fails with the system's reason
// and leaves the destination as it was.
TEST(PlatformFilesTest, RenameOverPutsAFileInPlaceOfAnother) {
  struct Case {
    const char* name;
    bool destinationExists;
    bool sourceExists;
  } cases[] = {{"over an existing file", true, true},
               {"to a new name", false, true},
               {"from nothing", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string to = platform::JoinPath(dir.path(), "result.json");
    const std::string from = to + ".tmp";
    if (c.destinationExists) dir.Write("result.json", "old");
    if (c.sourceExists) dir.Write("result.json.tmp", "new");

    const bool moved = platform::RenameOver(from, to);

    EXPECT_EQ(moved, c.sourceExists);
    if (c.sourceExists) {
      EXPECT_EQ(ReadFile(to), "new");
      EXPECT_EQ(platform::KindOfPath(from), platform::PathKind::kMissing);
    } else {
      EXPECT_FALSE(platform::LastFileError().empty());
      EXPECT_EQ(ReadFile(to), "old");
    }
  }
}

}  // namespace
