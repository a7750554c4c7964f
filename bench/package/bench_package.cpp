// Whole tree transfers against the simulated instrument on the loopback, as the
// caller sees them: the directory commands, every file on the chosen path, the
// block path's Disconnect / settle / reconnect cycle, the read-back of every folder.
//
//   bench_package [--transfer block|ftp] [--files N] [--size BYTES]   N small files
//   bench_package --folders N                   N sibling folders that exist already:
//                                               N catalog checks of an N-entry folder
//   bench_package [--transfer block|ftp] --package DIR
//                                               DIR's Target and MainFrame (KMR5, LR5
//                                               ticked), with the read-back's own cost
//   [--address 127.x.y.z]
//
// Run as root: the simulator listens on ports 5000 and 21, the FTP path on port 20.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "ftp/ftp_comm.h"
#include "instrument/tcp_comm.h"
#include "platform/files.h"
#include "platform/ui.h"
#include "sim/simulator.h"
#include "upgrade/copy_verifier.h"
#include "upgrade/file_sender.h"
#include "upgrade/qvupgrade_dlg.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

namespace {

// A dialog nobody looks at: the status lines and the progress are counted only.
class SilentView : public upgrade::DialogView {
 public:
  int lines = 0;
  bool AddressIsBlank() override { return false; }
  std::uint32_t AddressValue() override { return 0; }
  void FocusControl(int) override {}
  void SetStatusText(const std::string&) override {}
  void AppendStatusText(const std::string&) override { ++lines; }
  void SetProgressPos(int) override {}
  bool IsChecked(int) override { return false; }
  void ShowControl(int, bool) override {}
  int DialogMessageBox(const std::string& text, const std::string&, unsigned) override {
    std::cerr << "box: " << text << "\n";
    return platform::IDOK;
  }
  void PostClose() override {}
  void EndDialog(int) override {}
};

// The folders of a planned tree (itself included) that hold files, as the instrument
// folders they are sent to, with their files: what the read-back checks.
void SentFolders(const upgrade::PackageEntry& local, const std::string& remote,
                 std::vector<std::pair<std::string, std::vector<upgrade::SentFile>>>& out) {
  std::vector<upgrade::SentFile> files;
  for (const upgrade::PackageEntry& e : local.entries) {
    // An unticked module's signal files stay at home (the demo ticks KMR5 and LR5).
    const std::string path = remote + "/" + e.name;
    if (e.isFolder && path.size() > 12 && path.rfind("/F0:/", 0) == 0 &&
        path.compare(path.size() - 7, 7, "/SIGNAL") == 0 &&
        path.find('/', 5) == path.size() - 7 && path != "/F0:/KMR5/SIGNAL" &&
        path != "/F0:/LR5/SIGNAL")
      continue;
    if (e.isFolder)
      SentFolders(e, path, out);
    else
      files.push_back({e.name, e.size, e.localPath});
  }
  if (!files.empty()) out.emplace_back(remote, files);
}

}  // namespace

int main(int argc, char** argv) {
  int files = 50;
  int folders = 0;
  long size = 1024;
  std::string transfer = "block";
  std::string package;
  std::string address = "127.0.77.1";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string arg = argv[i];
    if (arg == "--files") files = std::atoi(argv[i + 1]);
    else if (arg == "--folders") folders = std::atoi(argv[i + 1]);
    else if (arg == "--size") size = std::atol(argv[i + 1]);
    else if (arg == "--transfer") transfer = argv[i + 1];
    else if (arg == "--package") package = argv[i + 1];
    else if (arg == "--address") address = argv[i + 1];
  }
  const upgrade::TransferMethod method =
      upgrade::ParseTransferMethod(transfer).value_or(upgrade::TransferMethod::kBlock);
  const bool ftpPath = method == upgrade::TransferMethod::kFtp;

  fs::path root = fs::temp_directory_path() /
                  ("qvbench-" + std::to_string(Clock::now().time_since_epoch().count()));
  fs::create_directories(root / "drive" / "SYSTEM");
  fs::path source = package.empty() ? root / "package" : fs::path(package);
  if (package.empty()) {
    fs::create_directories(source / "Target");
    if (folders > 0) {
      for (int i = 0; i < folders; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "D%04d", i);
        fs::create_directories(source / "Target" / name);
        fs::create_directories(root / "drive" / name);  // only looked up, never made
      }
      files = 0;
    } else {
      for (int i = 0; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "F%04d.BIN", i);
        std::ofstream(source / "Target" / name, std::ios::binary) << std::string(size, 'x');
      }
    }
  }

  sim::Options options;
  options.address = address;
  options.drive = (root / "drive").string();
  options.recordLimit = 4096;
  sim::Simulator sim(options);
  std::string error;
  if (!sim.Start(error)) {
    std::cerr << "bench_package: " << error << "\n";
    fs::remove_all(root);
    return 1;
  }

  SilentView view;
  bool result = true;
  Ms elapsed{}, readBack{};
  int sentFiles = 0, readBacks = 0;
  {
    CQVUpgradeDlg dlg(view);
    dlg.SetAddress(address);
    dlg.m_bKMR5 = dlg.m_bLR5 = true;  // as the demo ticks them
    auto tcp = std::make_unique<CTCPComm>();
    auto ftp = ftpPath ? std::make_unique<CFtpComm>() : nullptr;
    if (ftp) result = ftp->Connect(address.c_str()) && ftp->SetBinaryType();
    result = result && tcp->Connect(address) && (!ftp || ftp->ChangeDirectory("/F0:"));
    auto sender = MakeFileSender(method, *tcp, ftp.get(), address);
    auto verifier = std::make_unique<CCopyVerifier>(dlg, *tcp);
    CCopyVerifier& readBackOfRun = *verifier;
    dlg.AdoptChannels(std::move(tcp), std::move(ftp), std::move(sender), std::move(verifier));
    // The package is planned inside the timed span: the walk is part of a run.
    auto start = Clock::now();
    upgrade::PackagePlan plan;
    upgrade::PackageRefusal refusal;
    result = result && upgrade::PlanPackage(source.string(), method, plan, refusal);
    struct Folder {
      const upgrade::PackageTree& tree;
      const char* remote;
    };
    const Folder trees[] = {{plan.target, "/F0:"}, {plan.mainFrame, "/F0:/SYSTEM"}};
    for (const Folder& t : trees) {
      // Empty folders count no files; the folder benchmark walks them all the same.
      if (!result || (dlg.CountPackageFiles(t.tree) <= 0 && folders == 0)) continue;
      sentFiles += dlg.m_nFileCount;
      result = dlg.TransferTree(t.tree.root, t.remote);
    }
    elapsed = Clock::now() - start;
    // The read-back's own share: the same catalog reads and checks once more.
    std::vector<std::pair<std::string, std::vector<upgrade::SentFile>>> sent;
    for (const Folder& t : trees) SentFolders(t.tree.root, t.remote, sent);
    auto verifyStart = Clock::now();
    for (const auto& [folder, list] : sent) {
      if (!result) break;
      result = readBackOfRun.CheckFolder(folder, list);
      ++readBacks;
    }
    readBack = Clock::now() - verifyStart;
    if (ftpPath) dlg.FtpChannel()->Quit();
    dlg.CommandChannel()->Disconnect();
  }
  sim.Stop();
  fs::remove_all(root);

  std::printf("path             %s\n", upgrade::TransferMethodName(method));
  if (folders > 0) {
    std::printf("folders          %d siblings, each looked up (transfer %s)\n", folders,
                result ? "ok" : "FAILED");
    std::printf("total            %.1f ms (%.3f ms per folder)\n", elapsed.count(),
                elapsed.count() / folders);
    return result ? 0 : 1;
  }
  std::printf("files            %d (transfer %s)\n", sentFiles, result ? "ok" : "FAILED");
  std::printf("total            %.1f ms\n", elapsed.count());
  if (sentFiles > 0) std::printf("per file         %.2f ms\n", elapsed.count() / sentFiles);
  std::printf("read-back        %d folders, %.2f ms (%.2f %% of the total)\n", readBacks,
              readBack.count(), readBack.count() / elapsed.count() * 100.0);
  return result ? 0 : 1;
}
