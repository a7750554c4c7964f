// What the Qt dialog opens with and keeps between starts: the address from the command
// line or the one the last Copy took, the package given, beside the program or chosen
// before, and the folder chooser a Copy opens when it finds no package. The dialog is
// started the way the program starts it (CQVUpgradeApp::InitInstance) and driven the
// way assistive technology drives it: found and pressed through QAccessible.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <future>
#include <thread>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/qt/dialog_settings.h"
#include "app/qt/qt_ui_host.h"
#include "app/qt/qvupgrade_app.h"
#include "app/qt/upgrade_dialog.h"
#include "platform/files.h"
#include "tests/qt/accessible_tree.h"
#include "tests/qt/box_closer.h"
#include "tests/support/sim_fixture.h"
#include "upgrade/upgrade_text.h"

namespace {

namespace fs = std::filesystem;
using qt_test::FindAccessible;
using testing_support::SimInstrument;
using testing_support::TempDir;

constexpr int kStillOpen = 77;       // ends a dialog that stayed open after its Copy
constexpr int kRunBoundMs = 60000;   // no start of these tests may take longer

std::string ProgramFolder() { return platform::FolderOf(platform::ExecutablePath()); }

// A small package with a module folder, a file at the top of Target and a system file.
void WritePackage(const TempDir& folder, const std::string& under = "") {
  const std::string base = under.empty() ? "" : under + "/";
  folder.Write(base + "Target/KMR5/SIGNAL/A.SIG", testing_support::PatternBytes(70000, 5));
  folder.Write(base + "Target/LR5/B.BIN", "module file");
  folder.Write(base + "Target/ROOT.BIN", "root file");
  folder.Write(base + "MainFrame/SYS.BIN", "system file");
}

// The files of `package` that the drive does not hold byte for byte (Target's at the
// drive's root, MainFrame's in SYSTEM); empty when the drive holds the whole package.
std::vector<std::string> MissingFromDrive(const std::string& package, const SimInstrument& sim) {
  std::vector<std::string> missing;
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"Target", ""},
                                 std::pair<std::string, std::string>{"MainFrame", "SYSTEM/"}}) {
    const fs::path root = fs::path(package) / from;
    if (!fs::exists(root)) continue;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      const std::string relative = fs::relative(entry.path(), root).generic_string();
      if (testing_support::ReadFile(sim.OnDrive(to + relative)) !=
          testing_support::ReadFile(entry.path().string()))
        missing.push_back(from + "/" + relative);
    }
  }
  return missing;
}

// One start of the dialog, as the program makes it, with what the test saw.
struct Start {
  std::optional<std::string> address;  // --ip
  std::optional<std::string> package;  // --package
  bool pressCopy = true;               // else Quit is pressed
  // Ticked through the accessibility interface before Copy: a module's SIGNAL folder
  // is sent only for a ticked module.
  QStringList tick = {QStringLiteral("KMR5"), QStringLiteral("LR5")};
  // How the folder chooser is answered each time it opens: a folder, or Cancel (nothing).
  std::deque<std::optional<std::string>> choices;

  // Seen:
  QString addressShown;          // the address field's accessible value when shown
  int result = -1;               // how the dialog ended
  std::vector<qt_test::SeenBox> boxes;
  QStringList chooserCaptions;   // each chooser that opened
  int unansweredChoosers = 0;    // choosers opened after `choices` ran out (cancelled)
};

class QtDialogStartTest : public ::testing::Test {
 protected:
  // Runs the dialog modally until it ends: presses Copy (or Quit) through the
  // accessibility interface once it shows, answers the folder chooser from
  // start.choices and every message box with OK, and ends a dialog still open after
  // its Copy.
  void Run(Start& start) {
    qvui::QtUiHost host;
    qt_test::BoxCloser closer;
    CQVUpgradeApp app;
    app.m_pHost = &host;
    app.m_pSettings = &settings_;
    app.m_strAddress = start.address;
    app.m_strPackageFolder = start.package;

    QTimer chooserAnswerer;
    QObject::connect(&chooserAnswerer, &QTimer::timeout, [&] {
      auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (chooser == nullptr || !chooser->isVisible()) return;
      start.chooserCaptions << chooser->windowTitle();
      if (start.choices.empty()) {
        ++start.unansweredChoosers;
        chooser->reject();
        return;
      }
      const std::optional<std::string> choice = start.choices.front();
      start.choices.pop_front();
      if (!choice) {
        chooser->reject();  // Cancel
        return;
      }
      // As the user does: open the folder, then take it (QFileDialog's own accept, which
      // checks the folder, reached through QDialog where it is public).
      chooser->setDirectory(QString::fromStdString(*choice));
      static_cast<QDialog*>(chooser)->accept();
    });
    chooserAnswerer.start(5);

    app.m_pfnPrepareDialog = [&](qvui::UpgradeDialog& view) {
      // A chooser of Qt's own (a QWidget), whatever the desktop's would be.
      view.SetPackageChooserOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
      QObject::connect(&view, &QDialog::finished, [&](int result) { start.result = result; });
      // A Copy that leaves the dialog open ends it here, once its handler has returned.
      auto* copy = qobject_cast<QPushButton*>(view.control(upgrade::IDC_COPY));
      QObject::connect(copy, &QPushButton::clicked, &view, [&view] {
        if (view.isVisible()) view.done(kStillOpen);
      });
      QTimer::singleShot(0, &view, [&view, &start] {
        QAccessibleInterface* field =
            FindAccessible(&view, QAccessible::EditableText, QStringLiteral("IP Address"));
        start.addressShown = field != nullptr ? field->text(QAccessible::Value) : QStringLiteral("<none>");
        for (const QString& module : start.tick) {
          QAccessibleInterface* box = FindAccessible(&view, QAccessible::CheckBox, module);
          EXPECT_TRUE(qt_test::DoAccessibleAction(box, QAccessibleActionInterface::toggleAction()))
              << module.toStdString();
          EXPECT_TRUE(box != nullptr && box->state().checked) << module.toStdString();
        }
        const QString button = start.pressCopy ? QStringLiteral("Copy") : QStringLiteral("Quit");
        if (!qt_test::PressAccessible(FindAccessible(&view, QAccessible::Button, button)))
          view.done(kStillOpen);
      });
      // Bounded: a start that hangs fails instead of holding the suite.
      QTimer::singleShot(kRunBoundMs, &view, [&view] {
        ADD_FAILURE() << "the dialog was still running after " << kRunBoundMs << " ms";
        if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != &view)
          modal->close();
        view.reject();
      });
    };
    app.InitInstance();
    start.boxes = closer.boxes();
  }

  static QStringList Texts(const std::vector<qt_test::SeenBox>& boxes) {
    QStringList texts;
    for (const qt_test::SeenBox& box : boxes) texts << box.text;
    return texts;
  }

  TempDir home_;
  qvui::DialogSettings settings_{QString::fromStdString(home_.path() + "/QVUpgrade.conf")};
};

const QString kSuccess = QStringLiteral("Copy successfully completed !\n\nPlease reboot the QV.");

// The whole path of an engineer's first upgrade from a desktop shortcut: the address
// comes from --ip, Copy is pressed through the accessibility interface, the drive then
// holds the package; the next start without --ip shows the same address.
TEST_F(QtDialogStartTest, CopyPressedThroughAccessibilityFillsTheDriveAndTheAddressIsKept) {
  SimInstrument sim;
  fs::create_directories(sim.OnDrive("SYSTEM"));
  TempDir package;
  WritePackage(package);

  Start first;
  first.address = sim.address();
  first.package = package.path();
  Run(first);

  EXPECT_EQ(first.addressShown, QString::fromStdString(sim.address()));
  EXPECT_EQ(Texts(first.boxes), QStringList{kSuccess});
  EXPECT_EQ(first.result, QDialog::Rejected);  // closed by the run, not by the test
  EXPECT_TRUE(first.chooserCaptions.isEmpty());
  EXPECT_EQ(MissingFromDrive(package.path(), sim), std::vector<std::string>{});
  EXPECT_EQ(settings_.Address(), sim.address());
  EXPECT_EQ(settings_.PackageFolder(), std::nullopt);  // given, not chosen

  Start second;
  second.pressCopy = false;
  Run(second);
  EXPECT_EQ(second.addressShown, QString::fromStdString(sim.address()));
  EXPECT_TRUE(second.boxes.empty());
  EXPECT_EQ(second.result, QDialog::Accepted);  // Quit
}

// No package given, none beside the program, none remembered: Copy asks for the folder.
// Cancel refuses exactly as a Copy without a package always has.
TEST_F(QtDialogStartTest, ChooserCancelledGivesTheRefusalOfAMissingPackage) {
  ASSERT_FALSE(fs::exists(ProgramFolder() + "/Target"));
  ASSERT_FALSE(fs::exists(ProgramFolder() + "/MainFrame"));
  SimInstrument sim;
  Start start;
  start.address = sim.address();
  start.choices = {std::nullopt};
  Run(start);

  EXPECT_EQ(start.chooserCaptions, QStringList{qvui::UpgradeDialog::PackageChooserCaption()});
  ASSERT_EQ(Texts(start.boxes),
            QStringList{QString::fromStdString(upgrade::NoPackageFoldersMessage(ProgramFolder()))});
  EXPECT_EQ(start.boxes[0].icon, QMessageBox::Critical);
  EXPECT_EQ(start.result, kStillOpen);
  EXPECT_EQ(settings_.PackageFolder(), std::nullopt);
}

// A folder that is not a package is refused with the reason and the chooser opens
// again; the package then chosen is sent, kept, and used by the next start, which asks
// for nothing.
TEST_F(QtDialogStartTest, ChosenPackageIsSentAndUsedAtTheNextStart) {
  SimInstrument sim;
  fs::create_directories(sim.OnDrive("SYSTEM"));
  TempDir folders;
  const std::string notAPackage = folders.MakeDir("photos");
  folders.Write("photos/IMG.JPG", "not a package");
  WritePackage(folders, "release");
  const std::string package = folders.path() + "/release";

  Start first;
  first.address = sim.address();
  first.choices = {notAPackage, package};
  Run(first);

  EXPECT_EQ(first.chooserCaptions.size(), 2);
  EXPECT_EQ(first.unansweredChoosers, 0);
  EXPECT_EQ(Texts(first.boxes),
            (QStringList{QString::fromStdString(upgrade::NotAPackageMessage(notAPackage)), kSuccess}));
  EXPECT_EQ(MissingFromDrive(package, sim), std::vector<std::string>{});
  EXPECT_EQ(settings_.PackageFolder(), package);

  // The next start: the drive emptied, the same Copy without a chooser.
  fs::remove_all(sim.drive());
  fs::create_directories(sim.OnDrive("SYSTEM"));
  Start second;
  Run(second);
  EXPECT_EQ(second.addressShown, QString::fromStdString(sim.address()));
  EXPECT_TRUE(second.chooserCaptions.isEmpty());
  EXPECT_EQ(Texts(second.boxes), QStringList{kSuccess});
  EXPECT_EQ(MissingFromDrive(package, sim), std::vector<std::string>{});
}

// The user's settings live in the configuration folder (XDG_CONFIG_HOME, which the test
// program points at a folder of its own), and a value written is read by the next start.
TEST(QtDialogSettings, TheUsersFileIsInTheConfigurationFolderAndKeepsItsValues) {
  const QString configuration = qEnvironmentVariable("XDG_CONFIG_HOME");
  ASSERT_TRUE(configuration.contains(QStringLiteral("/qvtest-config-")));
  {
    qvui::DialogSettings settings;
    EXPECT_EQ(settings.fileName(), configuration + QStringLiteral("/QVUpgrade/QVUpgrade.conf"));
    settings.SetAddress("127.0.0.52");
    settings.SetPackageFolder("/srv/qv450/release 5.60");
  }
  qvui::DialogSettings again;
  EXPECT_EQ(again.Address(), "127.0.0.52");
  EXPECT_EQ(again.PackageFolder(), "/srv/qv450/release 5.60");
}

// Something other than a file under the settings' name (the FIFO a user or a script
// left there, a folder) is passed over: the
// dialog's settings open at once with no remembered values, a value written later is
// dropped, never waited on, and what stands there is left as it was. Each start runs
// on a thread of its own and is given a few seconds; a start that waits on a FIFO is
// then woken by a writer, so that the test fails instead of hanging.
TEST(QtDialogSettings, AnythingButAFileIsPassedOverWithoutWaiting) {
  const QString configuration = qEnvironmentVariable("XDG_CONFIG_HOME");
  ASSERT_TRUE(configuration.contains(QStringLiteral("/qvtest-config-")));
  const std::string folder = configuration.toStdString() + "/QVUpgrade";
  const std::string file = folder + "/QVUpgrade.conf";
  struct Row {
    const char* name;
    int (*plant)(const std::string& path);  // 0 when planted
    mode_t kind;                            // what the name holds afterwards (lstat)
  } rows[] = {
      {"fifo", [](const std::string& path) { return ::mkfifo(path.c_str(), 0600); }, S_IFIFO},
      {"folder", [](const std::string& path) { return ::mkdir(path.c_str(), 0700); }, S_IFDIR},
      // A device is passed over by the same check; none is planted here, since a
      // settings object that took it would write the device's folder.
  };
  std::filesystem::create_directories(folder);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove_all(file);
    ASSERT_EQ(row.plant(file), 0);
    std::promise<std::optional<std::string>> started;
    std::future<std::optional<std::string>> remembered = started.get_future();
    std::thread start([&] {
      qvui::DialogSettings settings;
      std::optional<std::string> address = settings.Address();
      settings.SetAddress("127.0.0.52");
      started.set_value(address);
    });
    const bool opened = remembered.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!opened) {
      // Wakes a reader waiting on the FIFO (it then reads an empty file).
      for (int i = 0;
           i < 2 && remembered.wait_for(std::chrono::seconds(1)) != std::future_status::ready; ++i) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
      }
    }
    if (remembered.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
      start.join();
    } else {
      start.detach();
      FAIL() << "still waiting";
    }
    EXPECT_TRUE(opened) << "the settings waited on what stands under their name";
    EXPECT_EQ(remembered.get(), std::nullopt);
    struct stat info{};
    ASSERT_EQ(::lstat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & S_IFMT, row.kind);
  }
  std::filesystem::remove_all(file);
}

}  // namespace
