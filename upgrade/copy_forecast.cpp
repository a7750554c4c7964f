#include "upgrade/copy_forecast.h"

#include "instrument/tcp_comm.h"
#include "upgrade/file_sender.h"

namespace upgrade {

double EstimateCopySeconds(TransferMethod method, int files, std::uint64_t bytes) {
  const double transfer = static_cast<double>(bytes) / kEstimateBytesPerSecond;
  if (method == TransferMethod::kFtp) return transfer;
  const double pausesPerFile = (kDisconnectPauseMs + kBlockSettleMs) / 1000.0;
  return transfer + files * pausesPerFile;
}

}  // namespace upgrade
