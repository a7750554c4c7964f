// What a Copy would send to an instrument, found by a check that writes nothing: the
// folders it would make sure of, the files and bytes it would send for the ticked
// modules, the path they would take, and how long that would take.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "upgrade/transfer_method.h"

namespace upgrade {

// The round trip the estimate takes when the checks measured a shorter one, or none:
// 1 ms, a LAN's. A round trip on loopback or a quiet switch is a tenth of that, but
// an instrument on a lab's network rarely answers faster than this, and the estimate
// is meant to be a bound the engineer can plan a maintenance window by.
inline constexpr double kRoundTripFloorMs = 1.0;

struct CopyForecast {
  TransferMethod method = TransferMethod::kBlock;
  int folders = 0;  // folders made sure of on the drive (listed, made when missing)
  int files = 0;    // files sent
  std::uint64_t bytes = 0;
  double seconds = 0.0;  // EstimateCopySeconds of the above
  // Folders whose catalog is read back after their files: those that receive files
  // (the drive's root and SYSTEM among them).
  int readBackFolders = 0;
  // Every file's content is read back after its folder's catalog (--verify content,
  // the default); otherwise names and sizes alone are checked.
  bool contentReadBack = true;
  // The round trip the estimate took, in milliseconds (see EstimateRoundTripMs).
  double roundTripMs = kRoundTripFloorMs;
  // Files the drive already holds byte for byte, which a rerun with --only-changed
  // reads back and leaves as they are (counted by a check with --only-changed only).
  int unchanged = 0;
  std::uint64_t unchangedBytes = 0;
};

// The rate the estimate takes for the bytes, on either path: 1,000,000 bytes a
// second. A QV450's port is 10/100 Mbit/s Ethernet, and the drive it writes to is
// flash; the figure stays below what a 10 Mbit/s link carries (about 1.2 MB/s) so
// that the estimate is an upper bound on a healthy network rather than a hope. The
// answers of the checks are a few dozen bytes each: their round trip measures the
// network's latency, not how fast the instrument takes a block.
inline constexpr double kEstimateBytesPerSecond = 1000000.0;

// The exchanges a copy waits for, counted from what the run does (upgrade_sequence.cpp,
// tree_transfer.cpp, file_sender.cpp, copy_verifier.cpp and the two clients). A
// command the instrument does not answer ("mmem:cdir", "mmem:mdir") goes out without a
// wait and costs none; a connection the PC opens costs one (its handshake), and so
// does the FTP data connection the instrument opens back.
//
// The run's own set-up and end. Block path: the command connection. FTP path: the
// control connection, its greeting, USER, PASS, the PORT of the fixed data port,
// TYPE I, the command connection, CWD, and QUIT at the end.
inline constexpr int kBlockRunRoundTrips = 1;
inline constexpr int kFtpRunRoundTrips = 9;
// Every folder made sure of: its parent's catalog, and after "mmem:mdir" the catalog
// that confirms it. A folder the drive already has needs only the first; the estimate
// counts both, as for a new instrument.
inline constexpr int kFolderRoundTrips = 2;
// Every folder that received files: its catalog, read back after them.
inline constexpr int kReadBackFolderRoundTrips = 1;
// Every file. Block path: the block's own connection and the command connection made
// again after it (the block itself is sent without an answer; its bytes count at the
// rate). FTP path: PORT, STOR up to its preliminary reply, the data connection, and
// the completion reply, which the server sends only once the PC's end of the data
// has reached it.
inline constexpr int kBlockFileRoundTrips = 2;
inline constexpr int kFtpFileRoundTrips = 4;
// Every file whose content is read back, after it was sent or, by a rerun with
// --only-changed, to find it unchanged. Block path: "mmem:data?". FTP path: PORT,
// RETR up to its preliminary reply, and the data connection; the completion reply
// follows the data's end without waiting for the PC.
inline constexpr int kBlockReadBackRoundTrips = 1;
inline constexpr int kFtpReadBackRoundTrips = 3;

// What a copy costs besides its bytes: the round trips it waits for and the pauses
// it keeps, in seconds.
struct CopyCost {
  long long roundTrips = 0;
  double pauseSeconds = 0.0;
  std::uint64_t bytesMoved = 0;  // the bytes sent, and once more when read back
};

// The round trips, pauses and bytes of a copy of `forecast`'s folders and files on its
// path (its roundTripMs and seconds are not read). Pure.
CopyCost CountCopyCost(const CopyForecast& forecast);

// The time a copy of `forecast`'s folders and files takes, in seconds: its round
// trips at `forecast.roundTripMs`, the pauses the block sender keeps around every
// file (the command connection's closing pause and at least one settle wait), and its
// bytes at kEstimateBytesPerSecond, counted twice where the content is read back.
// Pure.
double EstimateCopySeconds(const CopyForecast& forecast);

// The round trip the estimate takes from the round trips the checks measured: their
// median (a single slow answer, such as a long catalog, does not move it), and never
// less than kRoundTripFloorMs, which is also taken when nothing was measured. Pure.
double EstimateRoundTripMs(const std::vector<std::chrono::microseconds>& measured);

}  // namespace upgrade
