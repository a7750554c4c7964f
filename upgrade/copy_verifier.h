// The read-back of a run: after the files of a folder are sent, the folder's catalog
// is read once and every file sent into it must be listed with the size sent.
//
// An instrument either lists file sizes in its catalog or it does not. The first
// catalog that lists any sized file settles that for the run; from then on a folder
// whose catalog lacks a file sent into it has lost the file. Folders read back before
// that (their catalogs listed no sized file at all, which is also what a folder whose
// only files were lost looks like) are read again the moment the run learns that the
// instrument lists sizes. A run in which no catalog listed a size says so once, at
// its end, and is not failed for it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "upgrade/upgrade_text.h"

class CTCPComm;
class CQVUpgradeDlg;

class CCopyVerifier {
 public:
  CCopyVerifier(CQVUpgradeDlg& dlg, CTCPComm& tcp) : m_dlg(dlg), m_tcp(tcp) {}
  // Reads back `remoteFolder` (and any folder left unsettled before). False when the
  // run must stop: a file is not held as sent (shown in a box naming it), or the
  // catalog could not be read (already reported).
  bool CheckFolder(const std::string& remoteFolder, const std::vector<upgrade::SentFile>& sent);
  // True when folders were read back and no catalog of the run listed a file size.
  bool SizesUnreported() const { return !m_bSizesReported && !m_unsettled.empty(); }

 private:
  bool Check(const std::string& remoteFolder, const std::vector<upgrade::SentFile>& sent,
             bool& unsettled);

  CQVUpgradeDlg& m_dlg;
  CTCPComm& m_tcp;
  bool m_bSizesReported = false;
  std::vector<std::pair<std::string, std::vector<upgrade::SentFile>>> m_unsettled;
};
