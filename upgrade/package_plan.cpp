#include "upgrade/package_plan.h"

#include <algorithm>
#include <map>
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
      if (++entries_ > kMaxPackageEntries) return Refuse(tree_.root.localPath, TooManyReason());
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
      if (e.isLink) folderLinkFollowed_ = true;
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

  // Why a walk stopped at the bound, by what it met on the way: links to folders can
  // make a small package look endless; without them the folder is simply not a
  // package (a whole disk chosen as the package folder, for one).
  std::string TooManyReason() const {
    const std::string count = "It holds more than " + std::to_string(kMaxPackageEntries) +
                              " files and folders";
    if (folderLinkFollowed_)
      return count + " when the links to folders in it are followed: links may lead round in it.";
    return count + ", more than an upgrade package holds: it is not a package folder.";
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
  bool folderLinkFollowed_ = false;
};

// The key under which the instrument's drive holds a path: ASCII letters in one case.
std::string DriveKey(const std::string& remotePath) {
  std::string key = remotePath;
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

// Every entry of the package under its instrument path, checked against those before.
class OnePathEach {
 public:
  explicit OnePathEach(PackageRefusal& refusal) : refusal_(refusal) {}

  // `shown` is the instrument path as the engineer reads it (the PC's names),
  // `remote` the bytes the instrument receives.
  bool Add(const PackageEntry& entry, const std::string& shown, const std::string& remote) {
    const auto [at, added] = seen_.try_emplace(DriveKey(remote), Seen{&entry, shown, remote});
    if (!added) {
      const Seen& first = at->second;
      // Two folders for one path are one folder on the drive, filled from both (the
      // tree transfer makes sure of each); what collides is a file.
      if (!(entry.isFolder && first.entry->isFolder)) {
        refusal_ = {entry.localPath, Reason(shown, first)};
        return false;
      }
    }
    if (!entry.isFolder) return true;
    for (const PackageEntry& e : entry.entries)
      if (!Add(e, shown + "/" + e.name, remote + "/" + e.remoteName)) return false;
    return true;
  }

 private:
  struct Seen {
    const PackageEntry* entry;
    std::string shown;
    std::string remote;
  };

  static std::string Reason(const std::string& shown, const Seen& first) {
    const std::string other = "\"" + PrintableName(first.entry->localPath) + "\"";
    if (first.shown == shown)
      return "It would go to " + shown + " on the QV, and so would " + other +
             ": the QV's drive holds one entry under one path, so one would replace the "
             "other. Rename or remove one of the two.";
    return "It would go to " + shown + " on the QV, and " + other + " to " + first.shown +
           ": the QV's drive does not tell upper from lower case in names and holds one "
           "entry under both, so one would replace the other. Rename or remove one of the two.";
  }

  PackageRefusal& refusal_;
  std::map<std::string, Seen> seen_;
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

bool CheckOnePathEach(const PackagePlan& plan, PackageRefusal& refusal) {
  OnePathEach paths(refusal);
  // The package folders' own instrument folders take part like any other folder, so
  // that a Target file "SYSTEM" meets the folder MainFrame fills.
  const std::pair<const PackageTree*, const char*> trees[] = {
      {&plan.target, kTargetDestination}, {&plan.mainFrame, kMainFrameDestination}};
  for (const auto& [tree, destination] : trees)
    if (tree->fileCount > 0 && !paths.Add(tree->root, destination, destination)) return false;
  return true;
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
                           plan.mainFrame, refusal) &&
         CheckOnePathEach(plan, refusal);
}

bool HoldsPackageFolders(const std::string& folder) {
  return platform::KindOfPath(platform::JoinPath(folder, "Target")) == platform::PathKind::kFolder ||
         platform::KindOfPath(platform::JoinPath(folder, "MainFrame")) ==
             platform::PathKind::kFolder;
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
