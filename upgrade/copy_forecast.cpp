#include "upgrade/copy_forecast.h"

#include <algorithm>

#include "instrument/tcp_comm.h"
#include "upgrade/file_sender.h"

namespace upgrade {

CopyCost CountCopyCost(const CopyForecast& f) {
  const bool ftp = f.method == TransferMethod::kFtp;
  const long long files = f.files;
  CopyCost cost;
  cost.roundTrips = (ftp ? kFtpRunRoundTrips : kBlockRunRoundTrips) +
                    static_cast<long long>(f.folders) * kFolderRoundTrips +
                    static_cast<long long>(f.readBackFolders) * kReadBackFolderRoundTrips +
                    files * (ftp ? kFtpFileRoundTrips : kBlockFileRoundTrips);
  const long long readBackRoundTrips = ftp ? kFtpReadBackRoundTrips : kBlockReadBackRoundTrips;
  if (f.contentReadBack) cost.roundTrips += files * readBackRoundTrips;
  // A file found unchanged is read back once and never sent.
  cost.roundTrips += static_cast<long long>(f.unchanged) * readBackRoundTrips;
  // The command connection is closed once at the end of either path, with its pause;
  // on the block path every file adds the pause after closing it and the settle wait.
  cost.pauseSeconds = kDisconnectPauseMs / 1000.0;
  if (!ftp) cost.pauseSeconds += files * (kDisconnectPauseMs + kBlockSettleMs) / 1000.0;
  cost.bytesMoved = (f.contentReadBack ? 2 * f.bytes : f.bytes) + f.unchangedBytes;
  return cost;
}

double EstimateCopySeconds(const CopyForecast& forecast) {
  const CopyCost cost = CountCopyCost(forecast);
  return static_cast<double>(cost.roundTrips) * forecast.roundTripMs / 1000.0 +
         cost.pauseSeconds + static_cast<double>(cost.bytesMoved) / kEstimateBytesPerSecond;
}

double EstimateRoundTripMs(const std::vector<std::chrono::microseconds>& measured) {
  if (measured.empty()) return kRoundTripFloorMs;
  std::vector<std::chrono::microseconds> sorted = measured;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t middle = sorted.size() / 2;
  const double medianUs =
      sorted.size() % 2 == 1
          ? static_cast<double>(sorted[middle].count())
          : (static_cast<double>(sorted[middle - 1].count()) +
             static_cast<double>(sorted[middle].count())) / 2.0;
  return std::max(medianUs / 1000.0, kRoundTripFloorMs);
}

}  // namespace upgrade
