/*
 * Chooses how files travel from the PC's major Windows version, and maps each method to and from
 * its command-line name. The version record is cleared and sized before the reader fills it, so a
 * failed read leaves major version 0 and gives the FTP path.
 */
#include "upgrade/transfer_method.h"

#include <cstring>

#include "platform/os_version.h"

namespace upgrade {

TransferMethod MethodOfMajorVersion(std::uint32_t majorVersion) {
  // For example, 5 gives kFtp, while 6 or 10 gives kBlock.
  return majorVersion <= 5 ? TransferMethod::kFtp : TransferMethod::kBlock;
}

TransferMethod SystemTransferMethod(platform::OsVersionInfo& record,
                                    const OsVersionReader& readVersion) {
  std::memset(&record, 0, sizeof record);
  record.dwOSVersionInfoSize = sizeof record;
  readVersion(record);
  return MethodOfMajorVersion(record.dwMajorVersion);
}

TransferMethod SystemTransferMethod() {
  platform::OsVersionInfo record;
  return SystemTransferMethod(record, platform::GetVersionEx);
}

const char* TransferMethodName(TransferMethod method) {
  switch (method) {
    case TransferMethod::kFtp:
      return "ftp";
    case TransferMethod::kBlock:
      break;
  }
  return "block";
}

std::optional<TransferMethod> ParseTransferMethod(const std::string& name) {
  for (TransferMethod method : {TransferMethod::kBlock, TransferMethod::kFtp})
    if (name == TransferMethodName(method)) return method;
  return std::nullopt;
}

}  // namespace upgrade
