// The read-back after each folder: on either path, a file the instrument lost or cut
// short stops the run with a message that names it, whether its catalog lists sizes
// or names alone; a catalog that lists a new file late (or short) is read again for
// a few seconds before the run is failed, and a catalog that confirms at once costs
// nothing.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "ftp/ftp_comm.h"
#include "instrument/tcp_comm.h"
#include "tests/upgrade/upgrade_fixture.h"
#include "upgrade/copy_verifier.h"
#include "upgrade/upgrade_text.h"

namespace upgrade_test {
namespace {

struct Row {
  const char* name;
  int majorVersion;               // 10: block path, 5: FTP path
  std::set<std::string> faults;   // of the simulator
  bool succeeds;
  std::string box;  // the one box of a failed run
  bool byNameOnly;  // a successful run says that the catalogs gave no sizes
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

// How often the wire holds `text`.
int Occurrences(const std::string& wire, const std::string& text) {
  int count = 0;
  for (auto at = wire.find(text); at != std::string::npos; at = wire.find(text, at + 1)) ++count;
  return count;
}

// Target: A.BIN (5 bytes) at the root, KMR5/B.BIN below; MainFrame: S.BIN. A.BIN is
// the first file the instrument stores, so the faults strike it; the root folder is
// read back only after KMR5, so the run stops after B.BIN and before MainFrame.
class VerifyTest : public UpgradeFixture, public ::testing::WithParamInterface<Row> {
 protected:
  VerifyTest() : UpgradeFixture(GetParam().majorVersion) {}
  void TearDown() override {
    EXPECT_TRUE(platform::WaitForWorkers(platform::kWorkersEndBoundMs)) << "a worker did not end";
    UpgradeFixture::TearDown();
  }
};

TEST_P(VerifyTest, WholeUpgradeAgainstAnInstrumentThatSpoilsOrHidesAFile) {
  const Row& r = GetParam();
  SimInstrument sim(WithFaults(r.faults));
  PrepareDrive(sim);
  package_.Write("Target/A.BIN", "alpha");
  package_.Write("Target/KMR5/B.BIN", "bravo!");
  package_.Write("MainFrame/S.BIN", "system");
  dlg_.SetAddress(sim.address());

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(dlg_.RunUpgrade(), r.succeeds);
  const auto took = std::chrono::steady_clock::now() - start;

  std::vector<std::string> lines = {"Connecting to QV (" + sim.address() + ") .....",
                                    "Copying ALL modules ...", "Copying... A.BIN",
                                    "******  KMR5  ******", "Copying... B.BIN"};
  // The root's catalog is read twice to make sure of KMR5 (before and after it is
  // made), then for the read-back.
  const int rootReads = Occurrences(sim.sim().Received("command"), Verify("/F0:")) - 2;
  const int kmr5Reads = Occurrences(sim.sim().Received("command"), Verify("/F0:/KMR5"));
  if (r.succeeds) {
    lines.insert(lines.end(), {"Copying System files ...", "Copying... S.BIN"});
    // Said once, at the end, though every folder read back lacked sizes.
    if (r.byNameOnly) lines.push_back(upgrade::kNoSizesLine);
    lines.push_back("Copy completed!");
    EXPECT_EQ(ui_.BoxesAndBeeps(), DialogBox(kSuccess, platform::MB_ICONINFORMATION));
    EXPECT_EQ(testing_support::ReadFile(sim.OnDrive("SYSTEM/S.BIN")), "system");
    EXPECT_EQ(rootReads, 1) << "a catalog that confirms is read once";
    if (r.faults.count("catalog-lags"))
      EXPECT_GT(kmr5Reads, 1) << "the late entry was waited for";
    else
      EXPECT_EQ(kmr5Reads, 1) << "a catalog that confirms is read once";
  } else {
    EXPECT_EQ(ui_.BoxesAndBeeps(), DialogBox(r.box, platform::MB_ICONHAND));
    EXPECT_FALSE(std::filesystem::exists(sim.OnDrive("SYSTEM/S.BIN"))) << "the run stopped";
    EXPECT_FALSE(view_.WarningVisible());
    EXPECT_EQ(view_.closePosts, 0);
    // The file that differs is where the run stopped, though later files were sent.
    lines.push_back("COPY FAILED at /F0:/A.BIN: the QV is only partly upgraded. Run Copy again.");
    // Read again for a while, then given up on within the bound.
    EXPECT_GT(rootReads, 2);
    EXPECT_GE(took, std::chrono::milliseconds(kReadBackPatienceMs));
    EXPECT_LT(took, std::chrono::milliseconds(kReadBackPatienceMs + 5000));
  }
  EXPECT_EQ(view_.StatusLines(), lines);
  EXPECT_EQ(testing_support::ReadFile(sim.OnDrive("KMR5/B.BIN")), "bravo!");
  ExpectWaitCursorEnded();
}

const std::string kLost =
    "The QV does not hold \"/F0:/A.BIN\" as it was sent.\n\n"
    "Bytes sent: 5\nBytes found: none (the file is missing)";
const std::string kShort =
    "The QV does not hold \"/F0:/A.BIN\" as it was sent.\n\nBytes sent: 5\nBytes found: 4";

INSTANTIATE_TEST_SUITE_P(
    Instruments, VerifyTest,
    ::testing::Values(
        Row{"BlockFileLost", 10, {"drop-file"}, false, kLost, false},
        Row{"BlockFileShort", 10, {"short-file"}, false, kShort, false},
        // An instrument that reads no file back: the catalog's names are all there is.
        Row{"BlockCatalogWithoutSizes", 10, {"catalog-no-sizes", "query-error"}, true, "", true},
        Row{"BlockFileLostWhereTheCatalogHasNoSizes", 10, {"drop-file", "catalog-no-sizes"},
            false, kLost, false},
        Row{"BlockCatalogListsANewFileLate", 10, {"catalog-lags"}, true, "", false},
        Row{"FtpFileLost", 5, {"drop-file"}, false, kLost, false},
        Row{"FtpFileShort", 5, {"short-file"}, false, kShort, false},
        // A server that sends no file back: the catalog's names are all there is.
        Row{"FtpCatalogWithoutSizes", 5, {"catalog-no-sizes", "retr-refuse"}, true, "", true},
        Row{"FtpFileLostWhereTheCatalogHasNoSizes", 5, {"drop-file", "catalog-no-sizes"}, false,
            kLost, false},
        Row{"FtpCatalogListsANewFileLate", 5, {"catalog-lags"}, true, "", false}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// An instrument that cannot make a folder, and that ignores "mmem:cdir" to it as it
// ignores any command it cannot carry out: its next catalog is the one of the folder
// selected before, the root, which holds a file of the same name and size as the one
// the package puts into the new folder. The run stops at the folder, naming it,
// before anything is sent into it, on both paths.
class UnmadeFolderTest : public UpgradeFixture, public ::testing::WithParamInterface<int> {
 protected:
  UnmadeFolderTest() : UpgradeFixture(GetParam()) {}
  void TearDown() override {
    EXPECT_TRUE(platform::WaitForWorkers(platform::kWorkersEndBoundMs)) << "a worker did not end";
    UpgradeFixture::TearDown();
  }
};

TEST_P(UnmadeFolderTest, StopsAtTheFolderBeforeAnythingGoesIntoIt) {
  SimInstrument sim(WithFaults({"mdir-ignored", "cdir-missing-ignored"}));
  PrepareDrive(sim);
  std::ofstream(sim.OnDrive("INFO.TXT"), std::ios::binary) << "old info text!";
  package_.Write("Target/KMR5/INFO.TXT", "new info text!");  // 14 bytes, as the root's
  package_.Write("MainFrame/S.BIN", "system");
  view_.checked = {upgrade::IDC_KMR5};
  dlg_.SetAddress(sim.address());

  EXPECT_FALSE(dlg_.RunUpgrade());

  EXPECT_EQ(ui_.BoxesAndBeeps(),
            DialogBox("The QV did not make the folder \"/F0:/KMR5\".\n\nNothing was sent into it.",
                      platform::MB_ICONHAND));
  EXPECT_EQ(view_.StatusLines(),
            (std::vector<std::string>{"Connecting to QV (" + sim.address() + ") .....",
                                      "Copying ALL modules ...", PartlyUpgraded("/F0:/KMR5")}));
  EXPECT_EQ(dlg_.TransferAt(), "/F0:/KMR5");
  const std::string wire = sim.sim().Received("command") + sim.sim().Received("ftp");
  EXPECT_EQ(wire.find("mmem:data"), std::string::npos) << wire;
  EXPECT_EQ(wire.find("STOR"), std::string::npos) << wire;
  EXPECT_EQ(testing_support::ReadFile(sim.OnDrive("INFO.TXT")), "old info text!");
  EXPECT_FALSE(std::filesystem::exists(sim.OnDrive("KMR5")));
  EXPECT_FALSE(std::filesystem::exists(sim.OnDrive("SYSTEM/S.BIN")));
  EXPECT_EQ(view_.closePosts, 0);
  ExpectWaitCursorEnded();
}

INSTANTIATE_TEST_SUITE_P(Paths, UnmadeFolderTest, ::testing::Values(10, 5),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == 5 ? "Ftp" : "Block");
                         });

// The content read back, on either path. Target: A.BIN (5 bytes) at the root,
// KMR5/B.BIN (40,000 bytes: more than one chunk of the comparison); MainFrame:
// S.BIN. The faults strike the first file stored or the first read-back (of B.BIN,
// whose folder is read back first).
struct ContentRow {
  const char* name;
  int majorVersion;  // 10: block path ("mmem:data?"), 5: FTP path (RETR)
  std::set<std::string> faults;
  bool succeeds;
  std::string box;            // the one box of a failed run
  const char* line;           // the status line of a check weaker than content, or null
  upgrade::CheckLevel level;  // the weakest check of a file
  int readBacks;              // "mmem:data?" queries or RETR commands the instrument received
  // Block path: connections to port 5000 that carried bytes, blocks included; FTP
  // path: data connections.
  int connections;
};
void PrintTo(const ContentRow& r, std::ostream* os) { *os << r.name; }

class ContentReadBackTest : public UpgradeFixture,
                            public ::testing::WithParamInterface<ContentRow> {
 protected:
  ContentReadBackTest() : UpgradeFixture(GetParam().majorVersion) {}
  void TearDown() override {
    EXPECT_TRUE(platform::WaitForWorkers(platform::kWorkersEndBoundMs)) << "a worker did not end";
    UpgradeFixture::TearDown();
  }
};

TEST_P(ContentReadBackTest, ComparesEveryByteOrFallsBackToSizesOnce) {
  const ContentRow& r = GetParam();
  SimInstrument sim(WithFaults(r.faults));
  PrepareDrive(sim);
  package_.Write("Target/A.BIN", "alpha");
  package_.Write("Target/KMR5/B.BIN", testing_support::PatternBytes(40000, 5));
  package_.Write("MainFrame/S.BIN", "system");
  dlg_.SetAddress(sim.address());

  EXPECT_EQ(dlg_.RunUpgrade(), r.succeeds);

  const bool ftp = r.majorVersion == 5;
  EXPECT_EQ(Occurrences(sim.sim().Received("command"), "mmem:data? \"") +
                Occurrences(sim.sim().Received("ftp"), "RETR "),
            r.readBacks);
  const auto transcript = sim.sim().Transcript();
  EXPECT_EQ(std::count_if(transcript.begin(), transcript.end(),
                          [ftp](const sim::Connection& c) {
                            return ftp ? c.service == "ftp-data"
                                       : c.service == "command" && !c.received.empty();
                          }),
            r.connections);
  std::vector<std::string> lines = {"Connecting to QV (" + sim.address() + ") .....",
                                    "Copying ALL modules ...", "Copying... A.BIN",
                                    "******  KMR5  ******", "Copying... B.BIN"};
  if (r.succeeds) {
    lines.insert(lines.end(), {"Copying System files ...", "Copying... S.BIN"});
    if (r.line) lines.push_back(r.line);
    lines.push_back("Copy completed!");
    EXPECT_EQ(ui_.BoxesAndBeeps(), DialogBox(kSuccess, platform::MB_ICONINFORMATION));
  } else {
    EXPECT_EQ(ui_.BoxesAndBeeps(), DialogBox(r.box, platform::MB_ICONHAND));
    EXPECT_FALSE(std::filesystem::exists(sim.OnDrive("SYSTEM/S.BIN"))) << "the run stopped";
    lines.push_back("COPY FAILED at /F0:/A.BIN: the QV is only partly upgraded. Run Copy again.");
  }
  EXPECT_EQ(view_.StatusLines(), lines);
  EXPECT_EQ(dlg_.VerifiedLevel(), std::optional<upgrade::CheckLevel>(r.level));
  ExpectWaitCursorEnded();
}

const std::string kSpoilt =
    "The QV does not hold \"/F0:/A.BIN\" as it was sent.\n\n"
    "Bytes sent: 5\nBytes read back: 5\nFirst byte that differs: offset 2";
const std::string kReadBackShort =
    "The QV does not hold \"/F0:/A.BIN\" as it was sent.\n\n"
    "Bytes sent: 5\nBytes read back: 4\nFirst byte that differs: offset 4";

// Read back: B.BIN, then A.BIN and S.BIN. Connections: the run's first, a block and
// the sender's reopening for each file sent, and one made anew after a query that got
// no answer in time or an answer that was no block (the rest of that answer, or a
// late one, must not meet the next command).
INSTANTIATE_TEST_SUITE_P(
    Instruments, ContentReadBackTest,
    ::testing::Values(
        ContentRow{"BlockContentEqual", 10, {}, true, "", nullptr,
                   upgrade::CheckLevel::kContent, 3, 6},
        ContentRow{"BlockOneByteSpoiltLengthKept", 10, {"spoil-file"}, false, kSpoilt, nullptr,
                   upgrade::CheckLevel::kContent, 2, 4},
        // The catalog gives no sizes, so only the bytes read back show the short file.
        ContentRow{"BlockShortWhereTheCatalogHasNoSizes", 10, {"short-file", "catalog-no-sizes"},
                   false, kReadBackShort, nullptr, upgrade::CheckLevel::kContent, 2, 4},
        ContentRow{"BlockLateAnswer", 10, {"query-late"}, true, "", upgrade::kSizeOnlyLine,
                   upgrade::CheckLevel::kSize, 1, 7},
        ContentRow{"BlockNoAnswer", 10, {"query-silent"}, true, "", upgrade::kSizeOnlyLine,
                   upgrade::CheckLevel::kSize, 1, 7},
        // An error line may not be the whole answer: made anew after it too.
        ContentRow{"BlockErrorLineInsteadOfABlock", 10, {"query-error"}, true, "",
                   upgrade::kSizeOnlyLine, upgrade::CheckLevel::kSize, 1, 7},
        // Data connections: one for each STOR and each RETR that was not refused.
        ContentRow{"FtpContentEqual", 5, {}, true, "", nullptr, upgrade::CheckLevel::kContent, 3,
                   6},
        ContentRow{"FtpOneByteSpoiltLengthKept", 5, {"spoil-file"}, false, kSpoilt, nullptr,
                   upgrade::CheckLevel::kContent, 2, 4},
        ContentRow{"FtpShortWhereTheCatalogHasNoSizes", 5, {"short-file", "catalog-no-sizes"},
                   false, kReadBackShort, nullptr, upgrade::CheckLevel::kContent, 2, 4},
        ContentRow{"FtpRetrRefused", 5, {"retr-refuse"}, true, "", upgrade::kSizeOnlyLine,
                   upgrade::CheckLevel::kSize, 1, 3}),
    [](const ::testing::TestParamInfo<ContentRow>& info) { return std::string(info.param.name); });

// A rerun that leaves what the drive already holds. The drive starts as a copy of the
// package (Target: A.BIN, KMR5/B.BIN of 40,000 bytes; MainFrame: S.BIN), then each
// row changes one thing. Only files listed with the package's size are read back
// before the write; a file whose bytes differ, that is new or missing, or whose size
// differs is written (and read back after, as every written file).
struct RerunRow {
  const char* name;
  std::function<void(SimInstrument&, TempDir&)> change;  // after the drive is a copy
  bool readsBack;                 // the instrument answers the read-back
  std::vector<std::string> lines; // the status lines between the first two and the last
  upgrade::RunWrites writes;
  int readBacks;                  // "mmem:data?" queries or RETR commands
  std::set<std::string> faults{}; // more of the simulator's
};
void PrintTo(const RerunRow& r, std::ostream* os) { *os << r.name; }

class RerunTest : public UpgradeFixture,
                  public ::testing::WithParamInterface<std::tuple<RerunRow, int>> {
 protected:
  RerunTest() : UpgradeFixture(std::get<1>(GetParam())) {}
  void TearDown() override {
    EXPECT_TRUE(platform::WaitForWorkers(platform::kWorkersEndBoundMs)) << "a worker did not end";
    UpgradeFixture::TearDown();
  }
};

TEST_P(RerunTest, WritesOnlyWhatDiffersFromThePackage) {
  const RerunRow& r = std::get<0>(GetParam());
  const bool ftp = std::get<1>(GetParam()) == 5;
  std::set<std::string> faults = r.faults;
  if (!r.readsBack) faults.insert(ftp ? "retr-refuse" : "query-error");
  SimInstrument sim(WithFaults(faults));
  PrepareDrive(sim);
  const std::string big = testing_support::PatternBytes(40000, 5);
  package_.Write("Target/A.BIN", "alpha");
  package_.Write("Target/KMR5/B.BIN", big);
  package_.Write("MainFrame/S.BIN", "system");
  std::filesystem::create_directories(sim.OnDrive("KMR5"));
  std::ofstream(sim.OnDrive("A.BIN"), std::ios::binary) << "alpha";
  std::ofstream(sim.OnDrive("KMR5/B.BIN"), std::ios::binary) << big;
  std::ofstream(sim.OnDrive("SYSTEM/S.BIN"), std::ios::binary) << "system";
  r.change(sim, package_);
  dlg_.SetAddress(sim.address());
  dlg_.SetOnlyChanged(true);

  EXPECT_TRUE(dlg_.RunUpgrade());

  std::vector<std::string> lines = {"Connecting to QV (" + sim.address() + ") .....",
                                    "Copying ALL modules ..."};
  lines.insert(lines.end(), r.lines.begin(), r.lines.end());
  if (!r.readsBack) lines.push_back(upgrade::kEveryFileSentLine);
  lines.push_back("Copy completed!");
  EXPECT_EQ(view_.StatusLines(), lines);
  // A rerun that wrote nothing needs no reboot, and says so.
  EXPECT_EQ(ui_.BoxesAndBeeps(),
            DialogBox(r.writes.changed ? kSuccess : upgrade::kCompletedUnchangedMessage,
                      platform::MB_ICONINFORMATION));
  const upgrade::RunWrites& w = dlg_.Writes();
  EXPECT_EQ(w.sent, r.writes.sent);
  EXPECT_EQ(w.unchanged, r.writes.unchanged);
  EXPECT_EQ(w.changed, r.writes.changed);
  const std::string command = sim.sim().Received("command");
  const std::string ftpWire = sim.sim().Received("ftp");
  EXPECT_EQ(Occurrences(command, "mmem:data \"") + Occurrences(ftpWire, "STOR "), r.writes.sent);
  EXPECT_EQ(Occurrences(command, "mmem:data? \"") + Occurrences(ftpWire, "RETR "), r.readBacks);
  EXPECT_EQ(dlg_.VerifiedLevel(),
            std::optional<upgrade::CheckLevel>(r.readsBack ? upgrade::CheckLevel::kContent
                                                           : upgrade::CheckLevel::kSize));
  // Whatever was written or left, the drive now holds the package byte for byte.
  EXPECT_EQ(testing_support::ReadFile(sim.OnDrive("A.BIN")), "alpha");
  EXPECT_EQ(testing_support::ReadFile(sim.OnDrive("KMR5/B.BIN")), big);
  EXPECT_EQ(testing_support::ReadFile(sim.OnDrive("SYSTEM/S.BIN")), "system");
  ExpectWaitCursorEnded();
}

const auto kAsItIs = [](SimInstrument&, TempDir&) {};

INSTANTIATE_TEST_SUITE_P(
    Drives, RerunTest,
    ::testing::Combine(
        ::testing::Values(
            RerunRow{"Unchanged", kAsItIs, true,
                     {"Unchanged... A.BIN", "******  KMR5  ******", "Unchanged... B.BIN",
                      "Copying System files ...", "Unchanged... S.BIN"},
                     {0, 3, false}, 3},
            // One byte of the drive's B.BIN differs, its length kept: only the bytes
            // tell, so it is read back, written, and read back again.
            RerunRow{"OneChanged",
                     [](SimInstrument& sim, TempDir&) {
                       std::fstream f(sim.OnDrive("KMR5/B.BIN"),
                                      std::ios::binary | std::ios::in | std::ios::out);
                       f.seekp(39999);
                       f.put('\x7f');
                     },
                     true,
                     {"Unchanged... A.BIN", "******  KMR5  ******", "Copying... B.BIN",
                      "Copying System files ...", "Unchanged... S.BIN"},
                     {1, 2, true}, 4},
            // A file the package gained, in a folder the drive lacks: the folder is
            // made, the file written; nothing is read back before.
            RerunRow{"OneNew",
                     [](SimInstrument&, TempDir& package) {
                       package.Write("Target/KNR5/C.BIN", "charlie");
                     },
                     true,
                     {"Unchanged... A.BIN", "******  KMR5  ******", "Unchanged... B.BIN",
                      "******  KNR5  ******", "Copying... C.BIN", "Copying System files ...",
                      "Unchanged... S.BIN"},
                     {1, 3, true}, 4},
            RerunRow{"OneMissing",
                     [](SimInstrument& sim, TempDir&) {
                       std::filesystem::remove(sim.OnDrive("SYSTEM/S.BIN"));
                     },
                     true,
                     {"Unchanged... A.BIN", "******  KMR5  ******", "Unchanged... B.BIN",
                      "Copying System files ...", "Copying... S.BIN"},
                     {1, 2, true}, 3},
            // Another size needs no read-back to tell.
            RerunRow{"OneOfAnotherSize",
                     [](SimInstrument& sim, TempDir&) {
                       std::ofstream(sim.OnDrive("A.BIN"), std::ios::binary) << "alph";
                     },
                     true,
                     {"Copying... A.BIN", "******  KMR5  ******", "Unchanged... B.BIN",
                      "Copying System files ...", "Unchanged... S.BIN"},
                     {1, 2, true}, 3},
            // A catalog of names alone: every file listed is read back.
            RerunRow{"CatalogWithoutSizes", kAsItIs, true,
                     {"Unchanged... A.BIN", "******  KMR5  ******", "Unchanged... B.BIN",
                      "Copying System files ...", "Unchanged... S.BIN"},
                     {0, 3, false}, 3, {"catalog-no-sizes"}},
            // Without a read-back nothing can be found unchanged: every file is
            // written, and the run's last check line says so. Only the first query
            // is asked: it finds out that the instrument does not answer it.
            RerunRow{"InstrumentDoesNotReadBack", kAsItIs, false,
                     {"Copying... A.BIN", "******  KMR5  ******", "Copying... B.BIN",
                      "Copying System files ...", "Copying... S.BIN"},
                     {3, 0, true}, 1}),
        ::testing::Values(10, 5)),
    [](const ::testing::TestParamInfo<std::tuple<RerunRow, int>>& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == 5 ? "Ftp" : "Block");
    });

// Read-back answers that are not one definite-length block followed by its line end
// alone leave bytes on the command connection that belong to no query: it is made
// anew before the next command, so every later answer is paired with its own query.
// Target: A.BIN, KMR5/B.BIN (its bytes hold line ends, so an answer that carries them
// raw spans several lines; it is the first file read back), KNR5/C.BIN (a folder made
// right after that read-back); MainFrame: S.BIN. A first Copy onto an empty drive,
// then a rerun that leaves unchanged files.
struct AnswerRow {
  const char* name;
  const char* fault;
  bool readsBack;      // the answers still give the bytes: files are checked by content
  int rerunSent;       // files the rerun writes
};
void PrintTo(const AnswerRow& r, std::ostream* os) { *os << r.name; }

class ReadBackAnswerTest : public UpgradeFixture, public ::testing::WithParamInterface<AnswerRow> {
 protected:
  ReadBackAnswerTest() : UpgradeFixture(10) {}
  void TearDown() override {
    EXPECT_TRUE(platform::WaitForWorkers(platform::kWorkersEndBoundMs)) << "a worker did not end";
    UpgradeFixture::TearDown();
  }
};

TEST_P(ReadBackAnswerTest, NoAnswerIsPairedWithTheNextQuery) {
  const AnswerRow& r = GetParam();
  SimInstrument sim(WithFaults({r.fault}));
  PrepareDrive(sim);
  const std::string bravo = "bravo\nline two\nline three\nline four\nline five\n";
  package_.Write("Target/A.BIN", "alpha\n");
  package_.Write("Target/KMR5/B.BIN", bravo);
  package_.Write("Target/KNR5/C.BIN", "charlie");
  package_.Write("MainFrame/S.BIN", "system");
  dlg_.SetAddress(sim.address());

  ASSERT_TRUE(dlg_.RunUpgrade()) << testing::PrintToString(ui_.Boxes());
  const upgrade::CheckLevel level =
      r.readsBack ? upgrade::CheckLevel::kContent : upgrade::CheckLevel::kSize;
  EXPECT_EQ(dlg_.VerifiedLevel(), std::optional<upgrade::CheckLevel>(level));
  EXPECT_EQ(dlg_.Writes().sent, 4);
  EXPECT_EQ(testing_support::ReadFile(sim.OnDrive("A.BIN")), "alpha\n");
  EXPECT_EQ(testing_support::ReadFile(sim.OnDrive("KMR5/B.BIN")), bravo);
  EXPECT_EQ(testing_support::ReadFile(sim.OnDrive("KNR5/C.BIN")), "charlie");
  EXPECT_EQ(testing_support::ReadFile(sim.OnDrive("SYSTEM/S.BIN")), "system");

  dlg_.SetOnlyChanged(true);
  ASSERT_TRUE(dlg_.RunUpgrade()) << testing::PrintToString(ui_.Boxes());
  EXPECT_EQ(dlg_.Writes().sent, r.rerunSent);
  EXPECT_EQ(dlg_.Writes().unchanged, 4 - r.rerunSent);
  EXPECT_EQ(dlg_.Writes().changed, r.rerunSent > 0);
  EXPECT_EQ(dlg_.VerifiedLevel(), std::optional<upgrade::CheckLevel>(level));
  EXPECT_EQ(testing_support::ReadFile(sim.OnDrive("KMR5/B.BIN")), bravo);
  // The first Copy wrote and asks for a reboot; a rerun that wrote nothing does not.
  ASSERT_EQ(ui_.Boxes().size(), 2u);
  EXPECT_EQ(ui_.Boxes()[0], kSuccess);
  EXPECT_EQ(ui_.Boxes()[1],
            r.rerunSent > 0 ? kSuccess : upgrade::kCompletedUnchangedMessage);
  ExpectWaitCursorEnded();
}

// An instrument whose answer cannot be read as a block does not read files back: the
// rerun writes every file, as for an error line.
INSTANTIATE_TEST_SUITE_P(
    Answers, ReadBackAnswerTest,
    ::testing::Values(AnswerRow{"IndefiniteBlockOfSeveralLines", "query-indefinite", false, 4},
                      AnswerRow{"HeaderWithALetterForItsDigitCount", "query-bad-header", false, 4},
                      AnswerRow{"BlockFollowedByAnUnaskedLine", "query-extra-line", true, 0}),
    [](const ::testing::TestParamInfo<AnswerRow>& info) { return std::string(info.param.name); });

// A read-back is bounded as a whole, whatever pace its bytes come at: a 400-byte file
// trickled a byte a second (each byte keeps the stall bound quiet) fails as too slow
// at its deadline, and a RETR that goes on past the file's length is ended at its
// first byte past it. Neither file counts as checked by content; the box says what
// happened. B.BIN is the first file read back.
struct BoundRow {
  const char* name;
  int majorVersion;
  const char* fault;
  std::vector<std::string> boxHolds;  // texts the one box holds
};
void PrintTo(const BoundRow& r, std::ostream* os) { *os << r.name; }

class ReadBackBoundTest : public UpgradeFixture, public ::testing::WithParamInterface<BoundRow> {
 protected:
  ReadBackBoundTest() : UpgradeFixture(GetParam().majorVersion) {}
  void TearDown() override {
    EXPECT_TRUE(platform::WaitForWorkers(platform::kWorkersEndBoundMs)) << "a worker did not end";
    UpgradeFixture::TearDown();
  }
};

TEST_P(ReadBackBoundTest, EndsTheRunAsTooSlowOrTooLong) {
  const BoundRow& r = GetParam();
  SimInstrument sim(WithFaults({r.fault}));
  PrepareDrive(sim);
  package_.Write("Target/KMR5/B.BIN", testing_support::PatternBytes(400, 3));
  package_.Write("MainFrame/S.BIN", "system");
  dlg_.SetAddress(sim.address());

  EXPECT_FALSE(dlg_.RunUpgrade());

  EXPECT_EQ(dlg_.VerifiedLevel(), std::nullopt) << "no file counts as checked";
  const std::vector<std::string> boxes = ui_.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  for (const std::string& text : r.boxHolds)
    EXPECT_NE(boxes[0].find(text), std::string::npos) << boxes[0] << "\nlacks: " << text;
  EXPECT_EQ(dlg_.TransferAt(), "/F0:/KMR5/B.BIN");
  EXPECT_FALSE(std::filesystem::exists(sim.OnDrive("SYSTEM/S.BIN"))) << "the run stopped";
  ExpectWaitCursorEnded();
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, ReadBackBoundTest,
    ::testing::Values(
        BoundRow{"BlockTrickledAByteASecond", 10, "query-trickle",
                 {"The QV did not read \"/F0:/KMR5/B.BIN\" back.\n\n"
                  "The read-back was too slow: the file's 400 bytes did not come within the "
                  "10.0 s allowed for them ("}},
        BoundRow{"FtpRetrWithoutEnd", 5, "retr-endless",
                 {"The QV does not hold \"/F0:/KMR5/B.BIN\" as it was sent.\n\nBytes sent: 400\n",
                  "\nFirst byte that differs: offset 400\n\nThe read-back was too long: the QV "
                  "sent more bytes than the file has"}}),
    [](const ::testing::TestParamInfo<BoundRow>& info) { return std::string(info.param.name); });

// A drive that does not tell upper from lower case, holding the package's folder and
// file under other cases: a Copy finds the folder and the file it wrote, on either
// path, and a rerun finds everything unchanged and sends nothing.
class CaseBlindDriveTest : public UpgradeFixture, public ::testing::WithParamInterface<int> {
 protected:
  CaseBlindDriveTest() : UpgradeFixture(GetParam()) {}
  void TearDown() override {
    EXPECT_TRUE(platform::WaitForWorkers(platform::kWorkersEndBoundMs)) << "a worker did not end";
    UpgradeFixture::TearDown();
  }
};

TEST_P(CaseBlindDriveTest, CopySucceedsAndARerunSendsNothing) {
  SimInstrument sim(WithFaults({"case-blind"}));
  PrepareDrive(sim);
  std::filesystem::create_directories(sim.OnDrive("Kmr5"));
  std::ofstream(sim.OnDrive("Kmr5/kmr5.cal"), std::ios::binary) << "old calibration";
  package_.Write("Target/KMR5/KMR5.CAL", "new calibration");
  package_.Write("MainFrame/S.BIN", "system");
  dlg_.SetAddress(sim.address());

  ASSERT_TRUE(dlg_.RunUpgrade()) << testing::PrintToString(ui_.Boxes());
  EXPECT_EQ(testing_support::ReadFile(sim.OnDrive("Kmr5/kmr5.cal")), "new calibration");
  EXPECT_FALSE(std::filesystem::exists(sim.OnDrive("KMR5")));

  dlg_.SetOnlyChanged(true);
  const std::size_t wireBefore = sim.sim().Received("command").size();
  const std::size_t ftpBefore = sim.sim().Received("ftp").size();
  ASSERT_TRUE(dlg_.RunUpgrade()) << testing::PrintToString(ui_.Boxes());
  EXPECT_EQ(dlg_.Writes().sent, 0);
  EXPECT_EQ(dlg_.Writes().unchanged, 2);
  EXPECT_FALSE(dlg_.Writes().changed);
  const std::string rerun = sim.sim().Received("command").substr(wireBefore);
  EXPECT_EQ(rerun.find("mmem:mdir"), std::string::npos) << rerun;
  EXPECT_EQ(rerun.find("mmem:data \""), std::string::npos) << rerun;
  EXPECT_EQ(sim.sim().Received("ftp").substr(ftpBefore).find("STOR"), std::string::npos);
  // The Copy wrote and asks for a reboot; the rerun wrote nothing and needs none.
  EXPECT_EQ(ui_.Boxes(),
            (std::vector<std::string>{kSuccess, upgrade::kCompletedUnchangedMessage}));
  ExpectWaitCursorEnded();
}

INSTANTIATE_TEST_SUITE_P(Paths, CaseBlindDriveTest, ::testing::Values(10, 5),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == 5 ? "Ftp" : "Block");
                         });

// The drive holds an entry of the other kind under a package name (in any case): a
// file where the package needs a folder stops the run before anything is asked to
// go there, a folder where it needs a file is named as such; neither reads as a
// folder not made or a file missing.
struct KindRow {
  const char* name;
  std::function<void(SimInstrument&)> plant;
  std::string box;
  const char* stoppedAt;
};
void PrintTo(const KindRow& r, std::ostream* os) { *os << r.name; }

class KindOnDriveTest : public UpgradeFixture, public ::testing::WithParamInterface<KindRow> {
 protected:
  KindOnDriveTest() : UpgradeFixture(10) {}
  void TearDown() override {
    EXPECT_TRUE(platform::WaitForWorkers(platform::kWorkersEndBoundMs)) << "a worker did not end";
    UpgradeFixture::TearDown();
  }
};

TEST_P(KindOnDriveTest, NamesTheEntryOfTheOtherKind) {
  const KindRow& r = GetParam();
  SimInstrument sim(WithFaults({"case-blind"}));
  PrepareDrive(sim);
  r.plant(sim);
  package_.Write("Target/A.BIN", "alpha");
  package_.Write("Target/KMR5/B.BIN", "bravo");
  package_.Write("MainFrame/S.BIN", "system");
  dlg_.SetAddress(sim.address());

  EXPECT_FALSE(dlg_.RunUpgrade());

  EXPECT_EQ(ui_.BoxesAndBeeps(), DialogBox(r.box, platform::MB_ICONHAND));
  EXPECT_EQ(dlg_.TransferAt(), r.stoppedAt);
  const std::string wire = sim.sim().Received("command");
  EXPECT_EQ(wire.find("mmem:mdir"), std::string::npos) << wire;
  if (std::string(r.stoppedAt) == "/F0:/KMR5") {
    EXPECT_EQ(wire.find("mmem:data \"/F0:/KMR5/"), std::string::npos) << wire;
  }
  EXPECT_FALSE(std::filesystem::exists(sim.OnDrive("SYSTEM/S.BIN")));
  ExpectWaitCursorEnded();
}

INSTANTIATE_TEST_SUITE_P(
    Drives, KindOnDriveTest,
    ::testing::Values(
        KindRow{"FileWhereAFolderGoes",
                [](SimInstrument& sim) {
                  std::ofstream(sim.OnDrive("Kmr5"), std::ios::binary) << "a file";
                },
                "The QV holds a file \"/F0:/KMR5\" where the package needs a folder.\n\n"
                "Nothing was sent into it. Remove the file from the QV, then try again.",
                "/F0:/KMR5"},
        KindRow{"FolderWhereAFileGoes",
                [](SimInstrument& sim) {
                  std::filesystem::create_directories(sim.OnDrive("KMR5"));
                  std::filesystem::create_directories(sim.OnDrive("a.bin"));
                },
                "The QV holds a folder \"/F0:/A.BIN\" where the package needs a file.\n\n"
                "Remove the folder from the QV, then try again.",
                "/F0:/A.BIN"}),
    [](const ::testing::TestParamInfo<KindRow>& info) { return std::string(info.param.name); });

// The catalog names a file that the read-back does not find (a link whose target is
// gone; names alone in the catalog): the command port answers "File name not found".
// The file is written, and the rest of the run still compares bytes: the error line
// says the instrument reads files back, only not this one. (An FTP server answers a
// missing file as it answers a refused RETR, so this row is the command port's.)
INSTANTIATE_TEST_SUITE_P(
    CommandPort, RerunTest,
    ::testing::Combine(
        ::testing::Values(RerunRow{"ListedButNotThere",
                                   [](SimInstrument& sim, TempDir&) {
                                     std::filesystem::remove(sim.OnDrive("A.BIN"));
                                     std::filesystem::create_symlink("gone.bin",
                                                                     sim.OnDrive("A.BIN"));
                                   },
                                   true,
                                   {"Copying... A.BIN", "******  KMR5  ******",
                                    "Unchanged... B.BIN", "Copying System files ...",
                                    "Unchanged... S.BIN"},
                                   {1, 2, true},
                                   4,
                                   {"catalog-no-sizes"}}),
        ::testing::Values(10)),
    [](const ::testing::TestParamInfo<std::tuple<RerunRow, int>>& info) {
      return std::string(std::get<0>(info.param).name) + "Block";
    });

// Repaints of the window and the longest time between two of them.
class RepaintTimingUi : public RecordingUi {
 public:
  void Repaint() override {
    RecordingUi::Repaint();
    const auto now = std::chrono::steady_clock::now();
    if (last_) longestGap_ = std::max(longestGap_, now - *last_);
    last_ = now;
  }
  std::chrono::steady_clock::duration LongestGap() const { return longestGap_; }

 private:
  std::optional<std::chrono::steady_clock::time_point> last_;
  std::chrono::steady_clock::duration longestGap_{};
};

// A folder that never lists the file: read again within the bound, the window
// repainted all the while when the run waits on the user-interface thread, then one
// box naming the file.
TEST(ReadBackWait, IsBoundedAndRepaintsTheWindowOnTheUiThread) {
  RepaintTimingUi ui;
  testing_support::FakeDialogView view;
  CQVUpgradeDlg dlg{view};
  SimInstrument sim;
  std::filesystem::create_directories(sim.OnDrive("KMR5"));
  CTCPComm tcp;
  ASSERT_TRUE(tcp.Connect(sim.address()));
  CCopyVerifier verifier(dlg, tcp);

  platform::MarkUiThread();  // the test plays the user-interface thread
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(verifier.CheckFolder("/F0:/KMR5", {{"B.BIN", 6, ""}}));
  const auto took = std::chrono::steady_clock::now() - start;
  platform::UnmarkUiThread();

  EXPECT_GE(took, std::chrono::milliseconds(kReadBackPatienceMs));
  EXPECT_LT(took, std::chrono::milliseconds(kReadBackPatienceMs + 5000));
  EXPECT_GT(Occurrences(sim.sim().Received("command"), Verify("/F0:/KMR5")), 2);
  EXPECT_GE(ui.Repaints(), kReadBackPatienceMs / 100);
  EXPECT_LT(ui.LongestGap(), std::chrono::milliseconds(500));
  EXPECT_EQ(ui.Boxes(), std::vector<std::string>{
                            "The QV does not hold \"/F0:/KMR5/B.BIN\" as it was sent.\n\n"
                            "Bytes sent: 6\nBytes found: none (the file is missing)"});
  EXPECT_EQ(dlg.TransferAt(), "/F0:/KMR5/B.BIN");
}

}  // namespace
}  // namespace upgrade_test
