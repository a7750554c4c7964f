// The Copy command and its pre-flight checks. Before anything is written to the
// instrument the command makes sure that an address was entered, that the device
// answers as a QV450, that its software can be upgraded, and that its flash drive
// is large enough and has room. Each query runs on a command connection of its own
// that closes when the query's channel object goes out of scope.
#include "instrument/answers.h"
#include "instrument/tcp_comm.h"
#include "platform/interrupt.h"
#include "platform/socket.h"
#include "platform/ui.h"
#include "runlog/run_log.h"
#include "upgrade/failure_report.h"
#include "upgrade/instrument_lock.h"
#include "upgrade/qvupgrade_dlg.h"
#include "upgrade/upgrade_text.h"

namespace {

constexpr const char* kEnterAddress = "Please enter IP address of QV.";
constexpr const char* kNotQV450 = "This instrument is not a QV450\n\nCan not continue.";
constexpr const char* kVersionTooOld =
    "This release requires QV450 V2.1 or above.\n\nPlease upgrade V2.1 first, then try again "
    "QV450 Upgrade";
constexpr const char* kFlashTooSmall =
    "This Flash memore  is having less than 16MB.\n\nV5.6 needs minimum of 32MB of Flash";
constexpr const char* kNoSpace =
    "There isn't enough space to upgrade QV450.\n\nPlease remove some pictures or LOGO files "
    "first, then try again.";

}  // namespace

void CQVUpgradeDlg::OnCopy() {
  const bool completed = CopyCommand(false);
  // The dialog keeps its channels after a failed run (Quit or the next Copy closes
  // them), so its run is on record as soon as the command returns.
  if (m_pLog)
    m_pLog->EndRun(upgrade::LogOutcome(
        upgrade::DecideOutcome(completed, m_bUpgradeBegan, m_bStoppedByInterrupt), false));
  ShowLogFailure();
}

bool CQVUpgradeDlg::CopyCommand(bool checkOnly) {
  // The whole command works for this dialog's run: its boxes reach the run's host,
  // its sockets keep the run's bounds, and its workers count among the run's.
  platform::RunScope scope(m_pRun);
  // Every Copy (and every check) is one run on record, from the click to its outcome.
  if (m_pLog) m_pLog->BeginRun();
  if (m_pLog && checkOnly) m_pLog->Note("check only: nothing is written to the instrument");
  m_plan.reset();            // every Copy plans the package anew
  m_forecast.reset();
  m_pRoundTrips->clear();  // the estimate goes by this Copy's answers alone
  m_strTransferAt.clear();  // set once the transfer has begun
  m_bUpgradeBegan = false;
  m_bStoppedByInterrupt = false;
  m_step = upgrade::RunStep::kNone;
  using upgrade::RunStep;
  // One run per instrument on this PC, held from the address until the run is over
  // (a check too: its queries must not meet another run's folder commands).
  platform::InstanceLock instrumentLock;
  bool ready = At(RunStep::kAddress) && ReadAddress() && At(RunStep::kLock) &&
               upgrade::HoldInstrument(m_strIP, *this, instrumentLock) &&
               At(RunStep::kPackage) && CheckPackage() && At(RunStep::kIdentity) &&
               CheckIdentity() && At(RunStep::kCapacity) && CheckCapacity() &&
               At(RunStep::kSpace) && CheckSpace();
  if (ready && checkOnly) {
    // The plan the checks made, cut to what the ticked modules send.
    ReadTickedModules();
    LogModules();
    upgrade::CopyForecast forecast = ForecastCopy(*m_plan);
    // A rerun that leaves unchanged files sends only what the drive lacks: the check
    // reads the stored files back to tell, as that run would.
    ready = !m_bOnlyChanged || (At(RunStep::kForecast) && ForecastUnchanged(forecast));
    if (ready) {
      m_forecast = forecast;
      if (m_pLog) {
        m_pLog->Note(upgrade::RoundTripsLine(*m_pRoundTrips));
        m_pLog->Note(upgrade::ForecastLine(*m_forecast));
      }
    }
    m_plan.reset();
  } else if (ready) {
    m_bUpgradeBegan = true;
    At(RunStep::kTransfer);
    ready = RunUpgrade();
  }
  if (ready) m_step = RunStep::kNone;
  // A run that the user or the system stopped says so once. Once the transfer has
  // begun, the transfer's own failure line has said where (see RunUpgrade); before
  // that, nothing was written to the QV.
  // Whether the program's request to stop ended the run is read once, where the
  // status line that says so is chosen, and the outcome follows that line.
  if (!ready && m_strTransferAt.empty()) {
    m_bStoppedByInterrupt = platform::InterruptRequested();
    if (m_bStoppedByInterrupt)
      AppendStatus(checkOnly ? upgrade::kCheckInterruptedLine : upgrade::InterruptedLine(""));
  }
  return ready;
}

bool CQVUpgradeDlg::ReadAddress() {
  // An address with some fields blank reads those fields as 0; only a wholly blank
  // field or 0.0.0.0 is no address.
  bool noAddress = m_view.AddressIsBlank();
  std::uint32_t address = 0;
  if (!noAddress) {
    address = m_view.AddressValue();
    noAddress = address == 0;
  }
  if (noAddress) {
    ShowMessage(kEnterAddress, platform::MB_ICONQUESTION);
    m_view.FocusControl(upgrade::IDC_IPADDRESS);
    return false;
  }
  m_strIP = platform::DottedAddress(address);
  if (m_pLog) m_pLog->Address(m_strIP);
  m_view.RememberAddress(m_strIP);
  return true;
}

bool CQVUpgradeDlg::CheckIdentity() {
  platform::RunScope scope(m_pRun);
  CTCPComm tcp;
  PrepareChannel(tcp);
  std::string line;
  if (!upgrade::ConnectUnderWaitCursor(tcp, m_strIP) || !tcp.QueryIdentity(line)) return false;
  if (m_pLog) m_pLog->Identity(line);
  if (!instrument::IsQV450Identity(line)) {
    ShowMessage(kNotQV450, platform::MB_ICONHAND);
    return false;
  }
  tcp.Disconnect();
  return true;
}

bool CQVUpgradeDlg::CheckCapacity() {
  platform::RunScope scope(m_pRun);
  int version = QueryVersion();
  if (version < upgrade::kOldestUpgradableVersion) {
    platform::AppMessageBox(kVersionTooOld, platform::MB_OK);
    return false;
  }
  if (QueryFlash() < upgrade::kMinimumFlashSize) {
    platform::AppMessageBox(kFlashTooSmall, platform::MB_OK);
    return false;
  }
  // The free count is compared as the unsigned figure the drive reports.
  if (static_cast<std::uint32_t>(m_nFreeBytes) < upgrade::FreeBytesNeeded(version)) {
    platform::AppMessageBox(kNoSpace, platform::MB_OK);
    return false;
  }
  return true;
}

int CQVUpgradeDlg::QueryVersion() {
  platform::RunScope scope(m_pRun);
  CTCPComm tcp;
  PrepareChannel(tcp);
  std::string line;
  if (!upgrade::ConnectUnderWaitCursor(tcp, m_strIP) || !tcp.QueryOptions(line)) return 0;
  std::optional<std::string> text = instrument::VersionTextFromOptions(line);
  const int version = text ? instrument::VersionNumber(*text) : 0;
  if (m_pLog) m_pLog->SoftwareVersion(line, version);
  return version;
}

std::uint32_t CQVUpgradeDlg::QueryFlash() {
  platform::RunScope scope(m_pRun);
  CTCPComm tcp;
  PrepareChannel(tcp);
  std::string line;
  // Any catalog opens with the drive's used and free bytes; the drive's is asked.
  if (!upgrade::ConnectUnderWaitCursor(tcp, m_strIP) || !tcp.ReadCatalog("/F0:", line))
    return 0;
  instrument::CatalogCounts counts = instrument::ParseCatalogCounts(line);
  if (!counts.used) return 0;
  m_nUsedBytes = *counts.used;
  if (!counts.free) return 0;
  m_nFreeBytes = *counts.free;
  if (m_pLog)
    m_pLog->Drive(m_nUsedBytes, m_nFreeBytes, *counts.usedAsGiven, *counts.freeAsGiven,
                  counts.usedText, counts.freeText);
  return upgrade::FlashSize(m_nUsedBytes, m_nFreeBytes);
}
