// The read-back of a run: after the files of a folder are sent, the folder's catalog
// is read and every file sent into it must be listed by its name, with the size sent
// wherever the catalog gives a size.
//
// A catalog that lacks a file, or lists it short, is read again a few times within
// kReadBackPatienceMs before the run is failed: a drive may list a large file only
// once it has written all of it to its flash. A catalog that confirms at once costs
// no wait. Files confirmed by name alone (the instrument's catalog gives no sizes)
// are said once, at the end of the run.
// See docs/decisions/0025-read-back.md.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "instrument/tcp_comm.h"
#include "upgrade/run_report.h"
#include "upgrade/upgrade_text.h"

// How long a folder whose catalog lacks a file sent into it, or lists it short, is
// read again before the run is failed. A drive that is still writing a large file to
// its flash leaves it out of the catalog, or lists it short, until it has stored all
// of it; a block's 300 ms settling pause covers small files, and a few seconds more
// cover the largest files of a package. A file that is really lost fails the run
// after this bound, so it stays short enough not to hold the engineer long.
// See docs/decisions/0027-read-back-patience.md.
inline constexpr int kReadBackPatienceMs = 3000;
// The first pause before a catalog is read again; each next pause is twice as long
// (100, 200, 400, 800 ms, then what is left of the bound).
inline constexpr int kReadBackFirstPauseMs = 100;

class CTCPComm;

// How long the first read-back of a run waits for the first byte of the answer: an
// instrument that does not know the query says nothing at all, and a working one
// starts its answer at once. Waited once per run at most. A silent instrument then
// costs the run this wait, the command connection's closing pause and a new
// connection (so that a late answer never meets the next command): 1.8 s keeps the
// whole under 2 s.
// See docs/decisions/0026-content-read-back.md.
inline constexpr int kReadBackProbeMs = 1800;

// Every read-back is bounded as a whole, whatever pace its bytes come at: a fixed
// allowance (the instrument finds the file and starts its answer; the data
// connection of FTP is made) plus the file's length at a floor rate. An instrument
// on its 10 Mbit/s port sends about a MiB a second; one that keeps below the floor
// rate (a byte every few seconds keeps every stall bound quiet) fails the file as
// too slow instead of holding the run for hours. A package's largest files (about
// 1.5 MB) are allowed about a minute.
// See docs/decisions/0059-read-back-bounds.md.
inline constexpr int kReadBackAllowanceMs = 10000;
inline constexpr std::uint64_t kReadBackFloorBytesPerSecond = 32 * 1024;
// The bound of the read-back of a file of `length` bytes.
std::chrono::milliseconds ReadBackBound(std::uint64_t length);

// Reads a file's content back from the instrument on one transfer path.
class CContentReader {
 public:
  virtual ~CContentReader() = default;
  // Reads `remotePath` back into `sink` (see CTCPComm::ReadFileBack); the first byte is
  // waited for `firstByteMs` at most when given, the whole answer until `deadline`.
  virtual ReadBackResult Read(const std::string& remotePath, const ReadBackSink& sink,
                              std::optional<int> firstByteMs, ReadBackDeadline deadline) = 0;
  // Makes the channel usable again after a read that left it out of step (a query
  // without an answer, a block read in part, an answer that was no block, bytes
  // behind a block): closes it and opens it anew, so that a late answer is never
  // taken for the answer to a later command. False when it cannot be opened again
  // (already reported), or cannot be made anew at all.
  virtual bool Recover() = 0;
};
// The block path's reader: "mmem:data?" on the command connection.
std::unique_ptr<CContentReader> MakeBlockContentReader(CTCPComm& tcp);
// The FTP path's reader: RETR through the logged-in client.
class CFtpComm;
std::unique_ptr<CContentReader> MakeFtpContentReader(CFtpComm& ftp);

class CCopyVerifier {
 public:
  // `content` reads files back; null when the run checks names and sizes only. A
  // failure is shown and put on record through `report`.
  CCopyVerifier(upgrade::RunReport& report, CTCPComm& tcp,
                std::unique_ptr<CContentReader> content = nullptr)
      : m_report(report), m_tcp(tcp), m_content(std::move(content)) {}
  ~CCopyVerifier();
  // Reads back `remoteFolder`. False when the run must stop: a file is not held as
  // sent (shown in a box naming it), or the catalog could not be read (already
  // reported).
  bool CheckFolder(const std::string& remoteFolder, const std::vector<upgrade::SentFile>& sent);
  // True when some file of the run was confirmed by its name alone: its folder's
  // catalog gave no size.
  bool SizesUnreported() const { return m_bByNameOnly; }
  // The weakest check any file of the run had so far; nothing before the first.
  std::optional<upgrade::CheckLevel> Weakest() const { return m_weakest; }
  // True when the run meant to read content back but the instrument could not.
  bool ContentUnavailable() const { return m_capability == Capability::kNo && m_content; }

  // What a rerun finds of a package file that its folder's catalog already lists with
  // the package's size, read back before anything is written over it.
  enum class Stored {
    kEqual,    // byte for byte the package file: it need not be sent
    kDiffers,  // other bytes: it is sent
    kUnknown,  // the instrument does not read files back (or the run does not ask): sent
    kFailed,   // the run must stop (shown)
  };
  // Reads `file` back from `remotePath` and compares it with its package file. An
  // equal file counts as checked by content, as a file written and read back does.
  Stored CompareStored(const std::string& remotePath, const upgrade::SentFile& file);

 private:
  enum class Capability { kUnknown, kYes, kNo };
  enum class ContentOutcome { kEqual, kDiffers, kCannot, kFailed };
  void ReportFailure(const std::string& remoteFolder, const upgrade::CopyCheck& check);
  // Reads one file back and compares it with its package file. kCannot: the
  // instrument does not read files back (found on the run's first read-back; the run
  // then checks names and sizes only). kFailed: the run must stop (shown). A
  // difference fails the run (a box naming the first byte that differs) when
  // `differenceFails`; otherwise it is kDiffers, for a file not yet written.
  ContentOutcome CheckContent(const std::string& remotePath, const upgrade::SentFile& file,
                              bool differenceFails);
  void Note(upgrade::CheckLevel level);

  upgrade::RunReport& m_report;
  CTCPComm& m_tcp;
  std::unique_ptr<CContentReader> m_content;
  Capability m_capability = Capability::kUnknown;
  std::optional<upgrade::CheckLevel> m_weakest;
  bool m_bByNameOnly = false;
};
