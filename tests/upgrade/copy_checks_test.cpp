// The Copy command's pre-flight checks against the simulated instrument: every
// refusal with its exact boxes, icons, beeps and order, and the thresholds at their
// borders.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "platform/files.h"
#include "platform/socket.h"
#include "platform/ui.h"
#include "tests/support/fake_dialog_view.h"
#include "tests/support/recording_ui.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/test_helpers.h"
#include "upgrade/package_plan.h"
#include "upgrade/qvupgrade_dlg.h"

namespace {

using testing_support::ErrorBox;
using testing_support::FakeDialogView;
using testing_support::RecordingUi;
using testing_support::SimInstrument;
using testing_support::SocketErrorBox;
using testing_support::TempDir;
using testing_support::UiEvent;

// Each test compares these texts whole, so one changed character in the dialog's wording fails
// every row that expects it.
const char* const kEnterAddress = "Please enter IP address of QV.";
const char* const kNotQV450 = "This instrument is not a QV450\n\nCan not continue.";
const char* const kVersionTooOld =
    "This release requires QV450 V2.1 or above.\n\nPlease upgrade V2.1 first, then try again "
    "QV450 Upgrade";
const char* const kFlashTooSmall =
    "This Flash memore  is having less than 16MB.\n\nV5.6 needs minimum of 32MB of Flash";
const char* const kNoSpace =
    "There isn't enough space to upgrade QV450.\n\nPlease remove some pictures or LOGO files "
    "first, then try again.";

// The dialog's own box: the stop sound whatever the icon, then the box.
std::vector<UiEvent> DialogBox(const std::string& text, unsigned flags) {
  // The beep always carries MB_ICONHAND, whatever flags the box has, so even the address prompt
  // with MB_ICONQUESTION is expected to follow the stop sound.
  return {{UiEvent::kBeep, {}, {}, platform::MB_ICONHAND},
          {UiEvent::kBox, text, kDialogCaption, flags}};
}
// A capacity message: the application box, OK, the exclamation icon, no sound.
std::vector<UiEvent> CapacityBox(const std::string& text) {
  // No beep event is listed, so a capacity check that beeped before its box would fail the
  // comparison.
  return {{UiEvent::kBox, text, upgrade::kApplicationName, platform::MB_ICONEXCLAMATION}};
}
// Takes the first list by value and appends the second. This builds the socket layer's box
// followed by the check's own box, the order the double-message failures expect.
std::vector<UiEvent> Join(std::vector<UiEvent> a, const std::vector<UiEvent>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The queries each connection carried, in order.
std::vector<std::string> CommandConnections(SimInstrument& sim) {
  // Keeps only the command service's transcript entries, each one's received text whole. A test
  // can then see which queries ran and that each query went on a connection of its own.
  std::vector<std::string> out;
  for (const auto& c : sim.sim().Transcript())
    if (c.service == "command") out.push_back(c.received);
  return out;
}

class CopyChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The 300 ms io bound keeps each silent-instrument row short. The 2000 ms connect and accept
    // bounds still leave a slow loopback listener time to answer.
    platform::Timeouts t;
    t.connect = std::chrono::milliseconds(2000);
    t.io = std::chrono::milliseconds(300);
    t.accept = std::chrono::milliseconds(2000);
    dlg_.Run().SetTimeouts(t);  // the run's bounds, not the process's
    // A package of one small file: a check that passes leads to a short run.
    package_.Write("Target/A.BIN", "a");
    // Every test starts with a package present, so the package look passes and Copy goes on to ask
    // the instrument.
    dlg_.SetPackageFolder(package_.path());
  }

  RecordingUi ui_;
  FakeDialogView view_;
  TempDir package_;
  CQVUpgradeDlg dlg_{view_};
};

TEST_F(CopyChecksTest, AddressReading) {
  struct Row {
    const char* name;
    bool blank;
    int a, b, c, d;
    const char* ip;  // nullptr: refused
  } rows[] = {
      {"all fields blank", true, 0, 0, 0, 0, nullptr},
      {"0.0.0.0", false, 0, 0, 0, 0, nullptr},
      {"some fields blank read as 0", false, 10, 0, 0, 0, "10.0.0.0"},
      {"last field blank", false, 10, 1, 1, 0, "10.1.1.0"},
      {"zeros in some fields, the rest blank", false, 0, 0, 0, 0, nullptr},
      {"no leading zeros", false, 192, 168, 1, 5, "192.168.1.5"},
      {"top values", false, 255, 255, 255, 254, "255.255.255.254"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ui_.Clear();
    view_.focused.clear();
    // Set before each row, so a refused row can prove the stored address was not touched.
    dlg_.SetAddress("unchanged");
    view_.SetAddress(r.a, r.b, r.c, r.d);
    // Set after SetAddress, so the all-blank row overrides the zeros just given to the fields.
    view_.addressBlank = r.blank;
    bool ok = dlg_.ReadAddress();
    if (r.ip) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(dlg_.Address(), r.ip);
      EXPECT_TRUE(ui_.Events().empty());
      EXPECT_TRUE(view_.focused.empty());
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(dlg_.Address(), "unchanged");
      // The enter-address prompt uses the question icon but still comes after the hand beep that
      // DialogBox puts first.
      EXPECT_EQ(ui_.Events(), DialogBox(kEnterAddress, platform::MB_ICONQUESTION));
      EXPECT_EQ(view_.focused, std::vector<int>{upgrade::IDC_IPADDRESS});
    }
  }
}

// One row of the failure table: what the instrument does and what the user sees.
struct RefusalRow {
  const char* name;
  sim::Options options;
  // A function of the address because the NoConnection box names the simulator's address, which is
  // known only once the row has started its instrument.
  std::vector<UiEvent> (*expected)(const std::string& address);
  std::vector<std::string> connections;  // what each command connection carried
};

// Inherits the fixture, so each row gets a fresh dialog, view and one-file package with the short
// run bounds.
class CopyRefusalTest : public CopyChecksTest,
                        public ::testing::WithParamInterface<RefusalRow> {};

TEST_P(CopyRefusalTest, StopsWithItsMessagesAndNothingIsWritten) {
  const RefusalRow& row = GetParam();
  SimInstrument sim(row.options);
  view_.SetAddress(sim.address());
  // Copy runs identity, then version, then catalog, each on its own connection. The row's
  // connections show how far it got before the refusal stopped it.
  dlg_.OnCopy();
  EXPECT_EQ(ui_.BoxesAndBeeps(), row.expected(sim.address()));
  EXPECT_EQ(CommandConnections(sim), row.connections);
  EXPECT_TRUE(view_.statusText.empty()) << "the checks write no status lines";
  EXPECT_EQ(view_.closePosts, 0);
  EXPECT_EQ(dlg_.CommandChannel(), nullptr) << "no upgrade run was started";
}

// Starts from default options, which pass every check, so a row changes only the one field it
// tests.
sim::Options With(std::function<void(sim::Options&)> change) {
  sim::Options o;
  change(o);
  return o;
}

const char* const kIdn = "*IDN?\r\n";
const char* const kOpt = "*OPT?\r\n";
// The catalog query changes to the F0 root before listing, so both commands travel together on one
// connection.
const char* const kCat = "mmem:cdir \"/F0:\"\r\nmmem:cat?\r\n";

// Rows follow the order of the checks. A refused connection carries nothing, identity failures
// carry only *IDN?, version failures add *OPT?, and flash or space failures carry all three. The
// product name is matched case-sensitively, so lower-case qv450 is refused.
INSTANTIATE_TEST_SUITE_P(
    FailureTable, CopyRefusalTest,
    ::testing::Values(
        RefusalRow{"NoConnection", With([](auto& o) { o.faults = {"refuse"}; }),
                   [](const std::string& a) { return ErrorBox("Cannot connect to \"" + a + "\""); },
                   {}},
        RefusalRow{"IdentityNeverAnswers", With([](auto& o) { o.faults = {"silent"}; }),
                   [](const std::string&) { return SocketErrorBox("Connection timed out."); },
                   {kIdn}},
        RefusalRow{"WrongIdentity", With([](auto& o) { o.idn = "ZEMI/KORVALDEN,QV460,1,5.6"; }),
                   [](const std::string&) { return DialogBox(kNotQV450, platform::MB_ICONHAND); },
                   {kIdn}},
        RefusalRow{"ProductNameInOtherCase",
                   With([](auto& o) { o.idn = "zemi/korvalden,qv450,1,5.6"; }),
                   [](const std::string&) { return DialogBox(kNotQV450, platform::MB_ICONHAND); },
                   {kIdn}},
        RefusalRow{"VersionTooOld", With([](auto& o) { o.version = "2.0"; }),
                   [](const std::string&) { return CapacityBox(kVersionTooOld); },
                   {kIdn, kOpt}},
        RefusalRow{"OptionsWithoutCpu", With([](auto& o) { o.faults = {"no-cpu-option"}; }),
                   [](const std::string&) { return CapacityBox(kVersionTooOld); },
                   {kIdn, kOpt}},
        RefusalRow{"FlashTooSmall", With([](auto& o) { o.used = "11999999"; }),
                   [](const std::string&) { return CapacityBox(kFlashTooSmall); },
                   {kIdn, kOpt, kCat}},
        RefusalRow{"CatalogWithOneComma", With([](auto& o) { o.faults = {"no-catalog-comma"}; }),
                   [](const std::string&) { return CapacityBox(kFlashTooSmall); },
                   {kIdn, kOpt, kCat}},
        RefusalRow{"NotEnoughSpace",
                   With([](auto& o) {
                     // Version 5.01 with 4,499,999 free is one byte below the 4,500,000 that the
                     // threshold rows pass.
                     o.version = "5.01";
                     o.used = "30000000";
                     o.free = "4499999";
                   }),
                   [](const std::string&) { return CapacityBox(kNoSpace); },
                   {kIdn, kOpt, kCat}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CopyChecksTest, EmptyAddressMakesNoConnection) {
  SimInstrument sim;
  view_.addressBlank = true;
  dlg_.OnCopy();
  EXPECT_EQ(ui_.BoxesAndBeeps(), DialogBox(kEnterAddress, platform::MB_ICONQUESTION));
  // A blank address is refused before any connection, so the simulator sees nothing at all.
  EXPECT_TRUE(sim.sim().Transcript().empty());
}

// Without a file to copy a run would end in "Copy successfully completed !": the
// missing package is reported, naming the folder looked in, before the instrument
// is asked anything. Folders without files count as missing.
TEST_F(CopyChecksTest, NoPackageIsRefusedBeforeTheInstrumentIsAsked) {
  // Each pass gets its own simulator and folder, so one case's transcript or folders cannot leak
  // into the other's.
  for (const bool emptyFolders : {false, true}) {
    SCOPED_TRACE(emptyFolders ? "only empty folders" : "no folders");
    SimInstrument sim;
    TempDir elsewhere;
    if (emptyFolders) {
      elsewhere.MakeDir("Target/KMR5/SIGNAL");
      elsewhere.MakeDir("MainFrame");
    }
    dlg_.SetPackageFolder(elsewhere.path());
    view_.SetAddress(sim.address());
    // Cleared after setup, so only the boxes of this Copy are compared.
    ui_.Clear();
    dlg_.OnCopy();
    // Only a folder that is there is said to hold no files.
    const std::string why =
        emptyFolders ? "The folders Target and MainFrame there hold no files, so nothing would "
                       "be copied to the QV. Please put the package there, then try again."
                     : "There is no folder Target or MainFrame there. Please put the package "
                       "there, or give the folder that holds it (--package DIR), then try again.";
    EXPECT_EQ(ui_.BoxesAndBeeps(),
              DialogBox("No upgrade package in \"" + elsewhere.path() + "\".\n\n" + why,
                        platform::MB_ICONHAND));
    EXPECT_TRUE(sim.sim().Transcript().empty());
    EXPECT_TRUE(view_.statusText.empty());
    EXPECT_EQ(view_.closePosts, 0);
  }
}

// An installed program has no package beside it. Given none, Copy asks for the
// package folder: Cancel gives the refusal that names where it looked; a folder
// without Target and MainFrame is refused with the reason and the chooser comes back;
// a folder that holds the package is taken, and kept for the next start. The address
// is kept as soon as Copy has taken it, whatever becomes of the run.
TEST_F(CopyChecksTest, NoPackageGivenAsksForTheFolder) {
  // The chooser appears only when the program's own folder holds no package, so in that case the
  // test is skipped rather than passing without asking.
  const std::string programFolder = platform::FolderOf(platform::ExecutablePath());
  if (upgrade::HoldsPackageFolders(programFolder))
    GTEST_SKIP() << "the test program's folder holds a package: " << programFolder;
  const std::string noPackage =
      "No upgrade package in \"" + programFolder +
      "\".\n\nThere is no folder Target or MainFrame there. Please put the package there, "
      "or give the folder that holds it (--package DIR), then try again.";
  TempDir notAPackage;
  notAPackage.MakeDir("Release 5.6");
  const std::string notAPackageBox =
      "\"" + notAPackage.path() +
      "\" holds no upgrade package.\n\nThe package is the folder that holds the folders "
      "Target and MainFrame. Please choose that folder.";
  // The answers are given to the chooser in order, and nullopt stands for Cancel. The shown field
  // counts how often the chooser appeared, and copied says whether A.BIN should reach the drive.
  const struct {
    const char* name;
    std::vector<std::optional<std::string>> answers;
    std::size_t shown;
    std::vector<std::string> boxes;  // the dialog's boxes, in order
    bool copied;
  } rows[] = {
      {"cancelled", {std::nullopt}, 1, {noPackage}, false},
      {"no package, then cancelled", {notAPackage.path(), std::nullopt}, 2,
       {notAPackageBox, noPackage}, false},
      {"no package, then the package", {notAPackage.path(), package_.path()}, 2,
       {notAPackageBox}, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimInstrument sim;
    // A fresh view per row resets the chooser, box and remembered lists. The run is built without
    // a package folder and takes the fixture's bounds so its queries stay short.
    view_ = FakeDialogView{};
    CQVUpgradeDlg run{view_};  // no package folder given
    run.Run().SetTimeouts(*dlg_.Run().OwnTimeouts());
    view_.chooserAnswers = row.answers;
    view_.SetAddress(sim.address());
    run.OnCopy();
    EXPECT_EQ(view_.chooserShown, row.shown);
    std::vector<std::string> boxes;
    // The success box is dropped, so every row compares only the refusal boxes in the order they
    // came.
    for (const auto& box : view_.boxes)
      if (box.text.find("successfully") == std::string::npos) boxes.push_back(box.text);
    EXPECT_EQ(boxes, row.boxes);
    // The address is remembered in every row, the cancelled ones included, because Copy keeps it
    // as soon as it has taken it.
    EXPECT_EQ(view_.rememberedAddresses, std::vector<std::string>{sim.address()});
    EXPECT_EQ(view_.rememberedFolders,
              row.copied ? std::vector<std::string>{package_.path()} : std::vector<std::string>{});
    // A.BIN reaches the drive only in the row whose second answer is the real package. In the
    // other rows an empty string is expected.
    EXPECT_EQ(testing_support::ReadFile(sim.drive() + "/A.BIN"), row.copied ? "a" : "");
  }
}

// A package that cannot be sent whole is refused by the same first look, before any
// connection: here MainFrame holds a file, but Target is no folder.
TEST_F(CopyChecksTest, PackageThatCannotBeSentWholeIsRefusedBeforeTheInstrumentIsAsked) {
  SimInstrument sim;
  TempDir package;
  package.Write("MainFrame/SYS.BIN", "system");
  // Write returns the path it wrote, and the refusal names that path.
  const std::string target = package.Write("Target", "a file where the folder should be");
  dlg_.SetPackageFolder(package.path());
  view_.SetAddress(sim.address());
  dlg_.OnCopy();
  EXPECT_EQ(ui_.BoxesAndBeeps(),
            DialogBox("Can not copy \"" + target +
                          "\".\n\nIt is not a folder: the package's Target must be a folder.",
                      platform::MB_ICONHAND));
  EXPECT_TRUE(sim.sim().Transcript().empty());
  EXPECT_TRUE(view_.statusText.empty());
  EXPECT_EQ(view_.closePosts, 0);
}

TEST_F(CopyChecksTest, VersionQueryThatCannotConnectShowsBothMessages) {
  dlg_.SetAddress(testing_support::UnusedLoopbackAddress());
  // CheckCapacity is called alone against an address nobody listens on. The connect error box
  // comes first, then the version message, because a version that cannot be read is treated as too
  // old.
  EXPECT_FALSE(dlg_.CheckCapacity());
  EXPECT_EQ(ui_.BoxesAndBeeps(), Join(ErrorBox("Cannot connect to \"" + dlg_.Address() + "\""),
                                      CapacityBox(kVersionTooOld)));
}

// A query that reaches the instrument but gets no answer: the socket layer's box for
// the time-out comes first, then the check's own message. The fixture's short time-out
// keeps the wait brief.
TEST_F(CopyChecksTest, QueryWithoutAnswerShowsTheSocketBoxThenTheCheckMessage) {
  // The connections start at *OPT? because the capacity check runs without the identity query. A
  // silent catalog fails only after the version answer has passed.
  struct Row {
    const char* name;
    const char* fault;
    const char* message;
    std::vector<std::string> connections;
  } rows[] = {
      {"version never answered", "silent", kVersionTooOld, {kOpt}},
      {"catalog never answered", "silent-catalog", kFlashTooSmall, {kOpt, kCat}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ui_.Clear();
    SimInstrument sim(testing_support::WithFaults({r.fault}));
    dlg_.SetAddress(sim.address());
    EXPECT_FALSE(dlg_.CheckCapacity());
    EXPECT_EQ(ui_.BoxesAndBeeps(),
              Join(SocketErrorBox("Connection timed out."), CapacityBox(r.message)));
    EXPECT_EQ(CommandConnections(sim), r.connections);
  }
}

// While a check waits on the instrument, the window is repainted between the slices
// of the wait, on the user-interface thread only.
TEST_F(CopyChecksTest, ChecksRepaintTheWindowWhileTheyWait) {
  struct Row {
    const char* name;
    const char* fault;
    bool uiThread;
    std::function<void(CQVUpgradeDlg&)> check;
  } rows[] = {
      {"identity on the user-interface thread", "silent", true,
       [](CQVUpgradeDlg& d) { EXPECT_FALSE(d.CheckIdentity()); }},
      {"drive query on the user-interface thread", "silent-catalog", true,
       [](CQVUpgradeDlg& d) { EXPECT_EQ(d.QueryFlash(), 0u); }},
      {"identity on another thread", "silent", false,
       [](CQVUpgradeDlg& d) { EXPECT_FALSE(d.CheckIdentity()); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ui_.Clear();
    SimInstrument sim(testing_support::WithFaults({r.fault}));
    dlg_.SetAddress(sim.address());
    {
      // Kept in an optional inside the inner block, so the guard unmarks the thread before the
      // IsUiThread check below.
      std::optional<testing_support::UiThreadMark> mark;
      if (r.uiThread) mark.emplace();
      r.check(dlg_);
    }
    EXPECT_FALSE(platform::IsUiThread()) << "unmarked again";
    if (r.uiThread) {
      // Repaints are counted only for the marked thread, so the unmarked row must show none,
      // though its wait is just as long.
      EXPECT_GT(ui_.Repaints(), 0);
    } else {
      EXPECT_EQ(ui_.Repaints(), 0);
    }
    // Only the socket box appears, because these checks are called alone and no capacity message
    // follows them.
    EXPECT_EQ(ui_.BoxesAndBeeps(), SocketErrorBox("Connection timed out."));
  }
}

TEST_F(CopyChecksTest, DriveQueryThatCannotReadShowsTheSocketMessage) {
  // The catalog query itself gets no answer, so QueryFlash gives 0 and shows the time-out box.
  SimInstrument silent(With([](auto& o) { o.faults = {"silent"}; }));
  dlg_.SetAddress(silent.address());
  EXPECT_EQ(dlg_.QueryFlash(), 0u);
  EXPECT_EQ(ui_.BoxesAndBeeps(), SocketErrorBox("Connection timed out."));
  EXPECT_EQ(CommandConnections(silent), std::vector<std::string>{kCat});
}

TEST_F(CopyChecksTest, PassingInstrumentIsQueriedOnThreeConnectionsInOrder) {
  SimInstrument sim;
  view_.SetAddress(sim.address());
  dlg_.OnCopy();
  std::vector<std::string> connections = CommandConnections(sim);
  // The run goes on into the upgrade after the checks, so more connections may follow. Only the
  // first three are pinned.
  ASSERT_GE(connections.size(), 3u);
  EXPECT_EQ(connections[0], kIdn);
  EXPECT_EQ(connections[1], kOpt);
  EXPECT_EQ(connections[2], kCat);
  EXPECT_EQ(dlg_.Address(), sim.address());
  // These figures come from the default simulator's catalog: 12,000,000 used and 20,000,000 free.
  EXPECT_EQ(dlg_.m_nUsedBytes, 12000000);
  EXPECT_EQ(dlg_.m_nFreeBytes, 20000000);
  // The upgrade ran (an empty package) and asked for the reboot.
  EXPECT_EQ(view_.closePosts, 1);
}

// Values are strings so that each is sent just as an instrument would report it, including
// letters, inf and nan.
struct ThresholdRow {
  const char* name;
  const char* version;
  const char* used;
  const char* free;
  const char* message;  // nullptr: passes
};

class ThresholdTest : public CopyChecksTest, public ::testing::WithParamInterface<ThresholdRow> {};

TEST_P(ThresholdTest, CapacityAtTheBorders) {
  const ThresholdRow& row = GetParam();
  SimInstrument sim(With([&](auto& o) {
    o.version = row.version;
    o.used = row.used;
    o.free = row.free;
  }));
  dlg_.SetAddress(sim.address());
  bool passed = dlg_.CheckCapacity();
  if (row.message == nullptr) {
    EXPECT_TRUE(passed);
    EXPECT_TRUE(ui_.BoxesAndBeeps().empty());
  } else {
    EXPECT_FALSE(passed);
    EXPECT_EQ(ui_.BoxesAndBeeps(), CapacityBox(row.message));
  }
}

// Below 2.1 every version is refused. 3.99 needs 9,000,000 free, 5.01 and 5.59 need 4,500,000, and
// 4.0, 4.5 and 5.6 pass with 0. Used plus free must reach 32,000,000: 11,999,999 plus 20,000,000
// gives 31,999,999, which is refused. A free count of -1 with 3.99 passes where 8,999,999 is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Borders, ThresholdTest,
    ::testing::Values(
        ThresholdRow{"V2_1Passes", "2.1", "12000000", "20000000", nullptr},
        ThresholdRow{"V2_0Refused", "2.0", "12000000", "20000000", kVersionTooOld},
        ThresholdRow{"V2_01Refused", "2.01", "12000000", "20000000", kVersionTooOld},
        ThresholdRow{"LetterRefused", "A5", "12000000", "20000000", kVersionTooOld},
        // Beyond 32 bits the version reads as INT_MIN: refused, never taken as new.
        ThresholdRow{"HugeVersionRefused", "1e12", "12000000", "20000000", kVersionTooOld},
        ThresholdRow{"InfiniteVersionRefused", "inf", "12000000", "20000000", kVersionTooOld},
        ThresholdRow{"NanVersionRefused", "nan", "12000000", "20000000", kVersionTooOld},
        ThresholdRow{"V3_99FreeOneBelow", "3.99", "30000000", "8999999", kNoSpace},
        ThresholdRow{"V3_99FreeAtLimit", "3.99", "30000000", "9000000", nullptr},
        ThresholdRow{"V4_0NeedsNone", "4.0", "32000000", "0", nullptr},
        ThresholdRow{"V4_5NeedsNone", "4.5", "32000000", "0", nullptr},
        ThresholdRow{"V5_01FreeOneBelow", "5.01", "30000000", "4499999", kNoSpace},
        ThresholdRow{"V5_01FreeAtLimit", "5.01", "30000000", "4500000", nullptr},
        ThresholdRow{"V5_59FreeOneBelow", "5.59", "30000000", "4499999", kNoSpace},
        ThresholdRow{"V5_6NeedsNone", "5.6", "32000000", "0", nullptr},
        ThresholdRow{"Flash31999999", "5.6", "11999999", "20000000", kFlashTooSmall},
        ThresholdRow{"Flash32000000", "5.6", "12000000", "20000000", nullptr},
        ThresholdRow{"NegativeFreeCountPasses", "3.99", "40000000", "-1", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// A catalog line with one comma gives the used bytes only. The 42 preset in the free bytes stays,
// and QueryFlash returns 0.
TEST_F(CopyChecksTest, OneCommaCatalogLineSetsUsedBytesOnly) {
  SimInstrument sim(With([](auto& o) {
    o.faults = {"no-catalog-comma"};
    o.used = "777";
  }));
  dlg_.SetAddress(sim.address());
  dlg_.m_nFreeBytes = 42;
  EXPECT_EQ(dlg_.QueryFlash(), 0u);
  EXPECT_EQ(dlg_.m_nUsedBytes, 777);
  EXPECT_EQ(dlg_.m_nFreeBytes, 42);
}

// Version 1.9 is refused before the catalog, so *OPT? is the only query sent.
TEST_F(CopyChecksTest, RejectedVersionMakesNoDriveQuery) {
  SimInstrument sim(With([](auto& o) { o.version = "1.9"; }));
  dlg_.SetAddress(sim.address());
  EXPECT_FALSE(dlg_.CheckCapacity());
  EXPECT_EQ(CommandConnections(sim), std::vector<std::string>{kOpt});
}

}  // namespace
