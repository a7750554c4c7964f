#include "upgrade/package_plan.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "instrument/tcp_comm.h"
#include "platform/code_page.h"
#include "platform/files.h"
#include "upgrade/upgrade_text.h"

namespace upgrade {
namespace {

// Why a folder's walk ended.
enum class Walked { kListed, kRefused, kCircular };

class Walk {
 public:
  Walk(const PlanLimits& limits, PackageTree& tree, PackageRefusal& refusal)
      : limits_(limits), tree_(tree), refusal_(refusal) {}

  // Lists `folder` into its entries, depth first.
  Walked Folder(PackageEntry& folder) {
    std::vector<platform::DirEntry> listed;
    platform::FolderId id;
    if (!platform::ListDirectory(folder.localPath, listed, &id))
      return Refuse(folder.localPath, "The folder cannot be read: " + platform::LastFileError() + ".");
    // A link back into a folder on the way down is not followed: that folder's tree
    // is being walked already.
    if (std::find(path_.begin(), path_.end(), id) != path_.end()) return Walked::kCircular;
    path_.push_back(id);
    for (const platform::DirEntry& e : listed) {
      if (e.name.empty() || e.name[0] == '.') continue;
      if (++entries_ > kMaxPackageEntries)
        return Refuse(tree_.root.localPath,
                      "It holds more than " + std::to_string(kMaxPackageEntries) +
                          " files and folders: links may lead round in it.");
      PackageEntry entry;
      entry.name = e.name;
      entry.localPath = platform::JoinPath(folder.localPath, e.name);
      switch (Entry(e, entry)) {
        case Walked::kRefused:
          return Walked::kRefused;
        case Walked::kCircular:
          continue;  // leaves no trace in the plan
        case Walked::kListed:
          folder.entries.push_back(std::move(entry));
      }
    }
    path_.pop_back();
    return Walked::kListed;
  }

 private:
  Walked Entry(const platform::DirEntry& e, PackageEntry& entry) {
    // Names travel between double quotes on CR LF-ended command lines and on the FTP
    // control line; a quote or a control character in one would cut the path short
    // and put the rest on the wire as commands of its own.
    if (!IsSafeName(e.name))
      return Refuse(entry.localPath,
                    "Its name holds a double quote or a control character, which cannot be "
                    "sent to the QV.");
    // The instrument reads a name as bytes of the PC's ANSI code page and knows
    // nothing of UTF-8. A name with a character outside that code page (a Greek or
    // Chinese name on a Western PC) has no bytes the instrument would read as it: it
    // is refused here, before the first byte goes out, rather than sent under
    // another name or found missing by the read-back half way through the run.
    std::optional<std::string> remoteName = platform::CodePageName(e.name);
    if (!remoteName)
      return Refuse(entry.localPath,
                    "Its name holds a character outside this PC's ANSI code page, which "
                    "cannot be sent to the QV.");
    entry.remoteName = std::move(*remoteName);
    if (e.isDirectory) {
      entry.isFolder = true;
      return Folder(entry);
    }
    if (!e.isFile)
      return Refuse(entry.localPath,
                    "It is neither a file nor a folder (a device, a pipe, a socket, or a link "
                    "whose target is gone), so it cannot be copied.");
    entry.size = (std::uint64_t{e.sizeHigh} << 32) | e.sizeLow;
    if (limits_.maxFileSize && entry.size > *limits_.maxFileSize)
      return Refuse(entry.localPath, "It holds " + std::to_string(entry.size) +
                                         " bytes: a block transfer takes files below " +
                                         std::to_string(*limits_.maxFileSize + 1) +
                                         " bytes only.");
    // Opened once, to know now that the transfer will be able to read it.
    platform::InputFile file;
    if (!file.Open(entry.localPath))
      return Refuse(entry.localPath, "The file cannot be read: " + platform::LastFileError() + ".");
    ++tree_.fileCount;
    tree_.bytes += SizeToDouble(e.sizeLow, e.sizeHigh);
    return Walked::kListed;
  }

  Walked Refuse(const std::string& localPath, std::string reason) {
    refusal_ = {localPath, std::move(reason)};
    return Walked::kRefused;
  }

  const PlanLimits& limits_;
  PackageTree& tree_;
  PackageRefusal& refusal_;
  std::vector<platform::FolderId> path_;  // the folders on the way down, the root first
  int entries_ = 0;
};

}  // namespace

double SizeToDouble(std::uint32_t low, std::uint32_t high) {
  return static_cast<double>(high) * 4294967296.0 + static_cast<double>(low);
}

bool PlanPackageFolder(const std::string& localFolder, const PlanLimits& limits,
                       PackageTree& tree, PackageRefusal& refusal) {
  tree = PackageTree{};
  tree.root.localPath = localFolder;
  tree.root.isFolder = true;
  switch (platform::KindOfPath(localFolder)) {
    case platform::PathKind::kMissing:
      return true;  // a package without this folder: nothing to send from it
    case platform::PathKind::kFolder:
    case platform::PathKind::kUnreadable:  // the listing says why
      return Walk(limits, tree, refusal).Folder(tree.root) == Walked::kListed;
    case platform::PathKind::kFile:
    case platform::PathKind::kOther:
      refusal = {localFolder, "It is not a folder: the package's " +
                                  localFolder.substr(localFolder.find_last_of("/\\") + 1) +
                                  " must be a folder."};
      return false;
  }
  return false;
}

bool PlanPackage(const std::string& packageFolder, TransferMethod method, PackagePlan& plan,
                 PackageRefusal& refusal) {
  plan = PackagePlan{};
  plan.method = method;
  PlanLimits limits;
  if (method == TransferMethod::kBlock) limits.maxFileSize = kMaxBlockFileSize;
  return PlanPackageFolder(platform::JoinPath(packageFolder, "Target"), limits, plan.target,
                           refusal) &&
         PlanPackageFolder(platform::JoinPath(packageFolder, "MainFrame"), limits,
                           plan.mainFrame, refusal);
}

std::string PackageRefusalMessage(const PackageRefusal& refusal) {
  return "Can not copy \"" + PrintableName(refusal.localPath) + "\".\n\n" + refusal.reason;
}

std::string ChangedFileReason(std::uint64_t plannedBytes, std::uint64_t bytesNow) {
  return "It has changed since the package was checked: it held " +
         std::to_string(plannedBytes) + " bytes then and holds " + std::to_string(bytesNow) +
         " now. Leave the package as it is while it is copied, then run Copy again.";
}

}  // namespace upgrade
