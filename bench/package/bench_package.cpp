// A package of many small files on the block path: every file costs a full cycle of
// the command connection (Disconnect with its 100 ms pause, the block transfer whose
// wait polls every 300 ms, one more 300 ms pause, a new Connect), so a small file
// cannot take less than 700 ms. This measures how far above that floor the tree
// transfer runs against the simulated instrument on the loopback.
//
//   bench_package [--files N] [--size BYTES] [--address 127.x.y.z]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "app/qvupgrade_dlg.h"
#include "instrument/tcp_comm.h"
#include "platform/os_version.h"
#include "platform/ui.h"
#include "sim/simulator.h"
#include "upgrade/copy_verifier.h"
#include "upgrade/file_sender.h"

namespace fs = std::filesystem;

namespace {

// A dialog nobody looks at: the status lines and the progress are counted only.
class SilentView : public platform::DialogView {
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

constexpr double kFloorMs = 100.0 + 300.0 + 300.0;

}  // namespace

int main(int argc, char** argv) {
  int files = 50;
  long size = 1024;
  std::string address = "127.0.77.1";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string arg = argv[i];
    if (arg == "--files") files = std::atoi(argv[i + 1]);
    else if (arg == "--size") size = std::atol(argv[i + 1]);
    else if (arg == "--address") address = argv[i + 1];
  }

  fs::path root = fs::temp_directory_path() /
                  ("qvbench-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::create_directories(root / "drive");
  fs::create_directories(root / "Target");
  for (int i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "F%04d.BIN", i);
    std::ofstream(root / "Target" / name, std::ios::binary) << std::string(size, 'x');
  }

  sim::Options options;
  options.address = address;
  options.drive = (root / "drive").string();
  sim::Simulator sim(options);
  std::string error;
  if (!sim.Start(error)) {
    std::cerr << "bench_package: " << error << "\n";
    fs::remove_all(root);
    return 1;
  }

  SilentView view;
  bool result;
  std::chrono::duration<double, std::milli> elapsed;
  {
    CQVUpgradeDlg dlg(view);
    dlg.m_strIP = address;
    g_osVersionInfo = {};
    g_osVersionInfo.dwMajorVersion = 10;  // block path
    dlg.m_pTcp = new CTCPComm;
    dlg.m_pSender = MakeFileSender(false, *dlg.m_pTcp, nullptr, address);
    dlg.m_pVerifier = std::make_unique<CCopyVerifier>(dlg, *dlg.m_pTcp);
    auto start = std::chrono::steady_clock::now();
    result = dlg.m_pTcp->Connect(address) && dlg.CountPackageFiles((root / "Target").string()) &&
             dlg.TransferTree((root / "Target").string(), "/F0:");
    elapsed = std::chrono::steady_clock::now() - start;
  }
  sim.Stop();
  int arrived = 0;
  for (auto& e : fs::directory_iterator(root / "drive")) arrived += e.is_regular_file() ? 1 : 0;
  fs::remove_all(root);

  double perFile = elapsed.count() / files;
  std::printf("files            %d of %ld bytes (%d arrived, transfer %s)\n", files, size, arrived,
              result ? "ok" : "FAILED");
  std::printf("total            %.0f ms\n", elapsed.count());
  std::printf("per file         %.1f ms\n", perFile);
  std::printf("floor            %.1f ms (Disconnect 100 + transfer poll 300 + sleep 300)\n",
              kFloorMs);
  std::printf("overhead         %.1f ms per file (%.1f %%)\n", perFile - kFloorMs,
              (perFile - kFloorMs) / kFloorMs * 100.0);
  return result && arrived == files ? 0 : 1;
}
