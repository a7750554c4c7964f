// The package plan: one walk of the package folders Target and MainFrame, made
// before anything is written to the instrument, that lists every folder and file with
// its size, in the order the transfer sends them. The transfer runs from the plan and
// never looks at the local folders again.
//
// The walk refuses a package that cannot be sent whole, so that a fault the PC can
// see stops the run before the first byte instead of leaving the instrument half
// upgraded: a folder or file that cannot be read, an entry that is neither a file nor
// a folder, a name that cannot travel inside a quoted instrument path or that the
// PC's ANSI code page (in which the instrument receives names) cannot write, a file too
// large for the path the run takes, a package folder that is not a folder, two entries
// that would land on one path of the instrument's drive. The whole
// package is checked, whatever modules are ticked: a fault anywhere in it shows a
// damaged or wrong package.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "upgrade/transfer_method.h"

namespace upgrade {

// A file or folder of the package. Names beginning with "." are not part of the
// package, at any depth, and are not in the plan.
struct PackageEntry {
  std::string name;        // as this PC writes it (UTF-8): for the engineer's eyes
  std::string remoteName;  // as the instrument receives it (platform::CodePageName)
  std::string localPath;
  bool isFolder = false;
  std::uint64_t size = 0;              // a file's bytes
  std::vector<PackageEntry> entries;  // a folder's entries, in byte order of their names
};

// One package folder (Target or MainFrame) as planned: its tree, and the count and
// bytes of its files at any depth (the signal files of unticked modules included).
// A missing folder is an empty tree.
struct PackageTree {
  PackageEntry root;
  int fileCount = 0;
  double bytes = 0.0;
};

// What the path of the run allows: the largest file it can send (a definite-length
// block states its length in at most nine digits); none on the FTP path.
struct PlanLimits {
  std::optional<std::uint64_t> maxFileSize;
};

// Why the package cannot be sent: the local path at fault and the reason, for one
// message box.
struct PackageRefusal {
  std::string localPath;
  std::string reason;
};

// More files and folders than an upgrade package holds (the instrument's drive has
// 32 MB): links that lead into each other's folders can make a walk that always ends
// still list a tree exponentially large (every folder of a chain leading twice to the
// next one doubles it), so the walk of one package folder stops at this many entries.
inline constexpr int kMaxPackageEntries = 10000;

// The instrument folders the two package folders are mirrored to: Target onto the
// drive's root, MainFrame onto its SYSTEM folder.
inline constexpr const char* kTargetDestination = "/F0:";
inline constexpr const char* kMainFrameDestination = "/F0:/SYSTEM";

// The whole package of a run: Target (sent to kTargetDestination) and MainFrame (sent
// to kMainFrameDestination), planned for one transfer method.
struct PackagePlan {
  TransferMethod method = TransferMethod::kBlock;
  PackageTree target;
  PackageTree mainFrame;
};

// Plans Target and MainFrame in `packageFolder` for the run's transfer method.
// Returns false and fills `refusal` when the package cannot be sent, which includes
// two entries that would land on one instrument path (see CheckOnePathEach).
bool PlanPackage(const std::string& packageFolder, TransferMethod method, PackagePlan& plan,
                 PackageRefusal& refusal);

// Whether `folder` holds a package: Target or MainFrame as a folder in it (links
// followed). A folder with neither cannot be what the engineer meant to send.
bool HoldsPackageFolders(const std::string& folder);

// A file size given as its 32-bit halves, as the folder enumeration reports it, as a
// double: the byte counts of the package are summed in doubles.
double SizeToDouble(std::uint32_t low, std::uint32_t high);

// Walks the package folder `localFolder` into `tree`. A link is followed as what it
// leads to, except into a folder that is already on the way down to it (the same
// device and inode, or volume and file index): that would never end. Returns false
// and fills `refusal` when the package cannot be sent.
bool PlanPackageFolder(const std::string& localFolder, const PlanLimits& limits,
                       PackageTree& tree, PackageRefusal& refusal);

// Refuses two entries of the planned package that would land on one path of the
// instrument's drive, where the second would replace the first without a word: a
// file of Target's SYSTEM folder and one of MainFrame with the same name, or two names
// that differ only in case, which the drive (like any FAT drive) does not tell apart.
// Only ASCII letters are compared without case: how the drive folds other letters of
// the PC's code page is not known here. Two folders for one path are one folder of
// the drive, filled from both: only a file collides, with a file or a folder. Only package folders that hold a file are sent,
// so only they are compared. Names the later entry (in the order of the transfer) and
// the earlier one in `refusal`.
bool CheckOnePathEach(const PackagePlan& plan, PackageRefusal& refusal);

// The message of a refused package: "Can not copy \"PATH\".\n\nREASON".
std::string PackageRefusalMessage(const PackageRefusal& refusal);

// Why a file is not sent that no longer has the size the plan measured.
std::string ChangedFileReason(std::uint64_t plannedBytes, std::uint64_t bytesNow);

}  // namespace upgrade
