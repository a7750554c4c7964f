// The read-back of a run: after the files of a folder are sent, the folder's catalog
// is read and every file sent into it must be listed by its name, with the size sent
// wherever the catalog gives a size.
//
// A catalog that lacks a file, or lists it short, is read again a few times within
// kReadBackPatienceMs before the run is failed: a drive may list a large file only
// once it has written all of it to its flash. A catalog that confirms at once costs
// no wait. Files confirmed by name alone (the instrument's catalog gives no sizes)
// are said once, at the end of the run.
#pragma once

#include <string>
#include <vector>

#include "upgrade/upgrade_text.h"

// How long a folder whose catalog lacks a file sent into it, or lists it short, is
// read again before the run is failed. A drive that is still writing a large file to
// its flash leaves it out of the catalog, or lists it short, until it has stored all
// of it; a block's 300 ms settling pause covers small files, and a few seconds more
// cover the largest files of a package. A file that is really lost fails the run
// after this bound, so it stays short enough not to hold the engineer long.
inline constexpr int kReadBackPatienceMs = 3000;
// The first pause before a catalog is read again; each next pause is twice as long
// (100, 200, 400, 800 ms, then what is left of the bound).
inline constexpr int kReadBackFirstPauseMs = 100;

class CTCPComm;
class CQVUpgradeDlg;

class CCopyVerifier {
 public:
  CCopyVerifier(CQVUpgradeDlg& dlg, CTCPComm& tcp) : m_dlg(dlg), m_tcp(tcp) {}
  // Reads back `remoteFolder`. False when the run must stop: a file is not held as
  // sent (shown in a box naming it), or the catalog could not be read (already
  // reported).
  bool CheckFolder(const std::string& remoteFolder, const std::vector<upgrade::SentFile>& sent);
  // True when some file of the run was confirmed by its name alone: its folder's
  // catalog gave no size.
  bool SizesUnreported() const { return m_bByNameOnly; }

 private:
  void ReportFailure(const std::string& remoteFolder, const upgrade::CopyCheck& check);

  CQVUpgradeDlg& m_dlg;
  CTCPComm& m_tcp;
  bool m_bByNameOnly = false;
};
