// What a Copy would send to an instrument, found by a check that writes nothing: the
// folders it would make sure of, the files and bytes it would send for the ticked
// modules, the path they would take, and how long that would take.
#pragma once

#include <cstdint>

#include "upgrade/transfer_method.h"

namespace upgrade {

struct CopyForecast {
  TransferMethod method = TransferMethod::kBlock;
  int folders = 0;  // folders made sure of on the drive (listed, made when missing)
  int files = 0;    // files sent
  std::uint64_t bytes = 0;
  double seconds = 0.0;  // EstimateCopySeconds of the above
};

// The rate the estimate takes for the bytes, on either path: 1,000,000 bytes a
// second. A QV450's port is 10/100 Mbit/s Ethernet, and the drive it writes to is
// flash; the figure stays below what a 10 Mbit/s link carries (about 1.2 MB/s) so
// that the estimate is an upper bound on a healthy network rather than a hope. The
// answers of the checks are a few dozen bytes each: their round trip measures the
// network's latency, not how fast the instrument takes a block.
inline constexpr double kEstimateBytesPerSecond = 1000000.0;

// The time a copy of `files` files of `bytes` bytes in all takes, in seconds. On the
// block path every file costs the pauses the sender keeps around its block (the
// command connection's closing pause and at least one settle wait) besides its
// bytes; on the FTP path the bytes alone count. Round trips of the folder commands
// (under a millisecond on a LAN) are left out. Pure.
double EstimateCopySeconds(TransferMethod method, int files, std::uint64_t bytes);

}  // namespace upgrade
