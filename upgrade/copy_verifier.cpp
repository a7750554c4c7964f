#include "upgrade/copy_verifier.h"

#include <algorithm>

#include "ftp/ftp_comm.h"
#include "instrument/answers.h"
#include "instrument/tcp_comm.h"
#include "platform/code_page.h"
#include "platform/socket.h"
#include "platform/thread.h"
#include "platform/ui.h"
#include "runlog/run_log.h"
#include "instrument/socket_errors.h"
#include "upgrade/failure_report.h"
#include "upgrade/file_comparison.h"

namespace {

class BlockContentReader : public CContentReader {
 public:
  explicit BlockContentReader(CTCPComm& tcp) : m_tcp(tcp) {}
  ReadBackResult Read(const std::string& remotePath, const ReadBackSink& sink,
                      std::optional<int> firstByteMs, ReadBackDeadline deadline) override {
    return m_tcp.ReadFileBack(remotePath, sink, firstByteMs, deadline);
  }
  bool Recover() override {
    const std::string host = m_tcp.m_strHostAddress;
    m_tcp.Disconnect();
    return upgrade::ConnectUnderWaitCursor(m_tcp, host);
  }

 private:
  CTCPComm& m_tcp;
};

// A pause between two catalog reads; on the user-interface thread the window is
// repainted between slices of it, as in every blocking wait of the run.
void Pause(int milliseconds) {
  const int slice = static_cast<int>(platform::kRepaintSlice.count());
  for (int left = milliseconds; left > 0; left -= slice) {
    platform::SleepMs(std::min(left, slice));
    platform::RepaintIfUiThread();
  }
}

}  // namespace

// The FTP client takes every transfer's final reply (within a bound where it ended
// the data connection itself), so its control connection is in step after every
// read that took it. One that did not get it (the client has reported that) cannot be
// made anew here (a new login is a run's own step): the run stops.
class FtpContentReader : public CContentReader {
 public:
  explicit FtpContentReader(CFtpComm& ftp) : m_ftp(ftp) {}
  ReadBackResult Read(const std::string& remotePath, const ReadBackSink& sink,
                      std::optional<int>, ReadBackDeadline deadline) override {
    ReadBackResult result = m_ftp.RetrieveFile(remotePath, sink, deadline);
    platform::Ui().Repaint();
    return result;
  }
  bool Recover() override { return false; }

 private:
  CFtpComm& m_ftp;
};

std::unique_ptr<CContentReader> MakeFtpContentReader(CFtpComm& ftp) {
  return std::make_unique<FtpContentReader>(ftp);
}

std::unique_ptr<CContentReader> MakeBlockContentReader(CTCPComm& tcp) {
  return std::make_unique<BlockContentReader>(tcp);
}

CCopyVerifier::~CCopyVerifier() = default;

std::chrono::milliseconds ReadBackBound(std::uint64_t length) {
  return std::chrono::milliseconds(kReadBackAllowanceMs) +
         std::chrono::milliseconds(length / kReadBackFloorBytesPerSecond * 1000 +
                                   length % kReadBackFloorBytesPerSecond * 1000 /
                                       kReadBackFloorBytesPerSecond);
}

void CCopyVerifier::Note(upgrade::CheckLevel level) {
  if (!m_weakest || level < *m_weakest) m_weakest = level;
  if (level == upgrade::CheckLevel::kName) m_bByNameOnly = true;
}

CCopyVerifier::ContentOutcome CCopyVerifier::CheckContent(const std::string& remotePath,
                                                          const upgrade::SentFile& file,
                                                          bool differenceFails) {
  const std::string shown = platform::Utf8FromCodePage(remotePath);
  auto fail = [&](const std::string& text) {
    m_report.StoppedAt(shown);
    if (runlog::RunLog* log = m_report.Log()) log->Verified(shown, {false, text});
    return ContentOutcome::kFailed;
  };
  upgrade::FileComparison comparison(file.localPath);
  if (!comparison.Open()) {
    m_report.ShowMessage("Error: cannot Read From File", platform::MB_ICONHAND);
    return fail("the package file could not be read");
  }
  const bool probe = m_capability == Capability::kUnknown;
  const std::chrono::milliseconds bound = ReadBackBound(file.size);
  const ReadBackResult result = m_content->Read(
      remotePath,
      [&comparison](const char* data, std::size_t size) { return comparison.Feed(data, size); },
      probe ? std::optional<int>(kReadBackProbeMs) : std::nullopt,
      platform::LineChannel::Clock::now() + bound);
  const int readError = platform::LastSocketError();  // before a new connection
  if (result.status == ReadBackStatus::kSendFailed) return fail("the query could not be sent");
  // Whatever the answer was, the next command must meet a channel in step.
  if (!result.inStep && !m_content->Recover())
    return fail("the connection could not be made again");
  if (comparison.ReadFailed()) {
    m_report.ShowMessage("Error File Read", platform::MB_ICONHAND);
    return fail("the package file could not be read");
  }
  // "File name not found" (error -256): the instrument reads files back, and this
  // path holds no file. Before a write that means "send it"; after one, the failure
  // below names the answer.
  const bool notThere = result.status == ReadBackStatus::kNotBlock &&
                        result.answer.rfind("-256,", 0) == 0;
  if (notThere) m_capability = Capability::kYes;
  if (notThere && !differenceFails) {
    if (runlog::RunLog* log = m_report.Log()) log->Note(shown + " is not there to read back: it is sent");
    return ContentOutcome::kDiffers;
  }
  if (probe && !notThere && (result.status == ReadBackStatus::kNoAnswer ||
                             result.status == ReadBackStatus::kNotBlock)) {
    // The instrument does not read files back: names and sizes are all the run can
    // check, from here to its end.
    m_capability = Capability::kNo;
    if (runlog::RunLog* log = m_report.Log())
      log->Note(result.status == ReadBackStatus::kNoAnswer
                    ? "the QV did not answer the read-back of " + shown +
                          ": files are checked by name and size"
                    : "the QV answered the read-back of " + shown + " with \"" +
                          upgrade::QuotedAnswer(result.answer) +
                          "\": files are checked by name and size");
    return ContentOutcome::kCannot;
  }
  if (result.status == ReadBackStatus::kRead || result.status == ReadBackStatus::kStopped) {
    m_capability = Capability::kYes;
    if (const auto offset = comparison.FirstDifference()) {
      if (!differenceFails) {
        if (runlog::RunLog* log = m_report.Log())
          log->Note(shown + " differs from its package file from byte " +
                             runlog::GroupedDigits(*offset) + " on: it is sent");
        return ContentOutcome::kDiffers;
      }
      // The first byte past the file's length already shows that it differs: the
      // read was ended there, however much more the instrument meant to send.
      const bool longer = result.received > file.size && *offset == file.size;
      std::optional<std::uint64_t> announced;
      if (result.length != result.received && result.status != ReadBackStatus::kRead)
        announced = result.length;
      fail("read back " + runlog::GroupedDigits(result.received) + " bytes" +
           (announced ? " of " + runlog::GroupedDigits(*announced) + " announced" : "") +
           ", first difference at " + runlog::GroupedDigits(*offset) +
           (longer ? ", more bytes than the file has" : ""));
      m_report.ShowMessage(platform::Utf8FromCodePage(upgrade::ContentDiffersMessage(
                               remotePath, file.size, result.received, *offset, announced,
                               longer)),
                           platform::MB_ICONHAND);
      return ContentOutcome::kFailed;
    }
    return ContentOutcome::kEqual;
  }
  std::string why;
  switch (result.status) {
    case ReadBackStatus::kNoAnswer:
      why = "No answer came.";
      break;
    case ReadBackStatus::kNotBlock:
      why = "It answered: " + upgrade::QuotedAnswer(result.answer);
      break;
    case ReadBackStatus::kTooSlow:
      why = upgrade::ReadBackTooSlowText(file.size, bound.count(), result.received);
      break;
    default:
      if (!result.answer.empty())
        why = "It answered: " + upgrade::QuotedAnswer(result.answer);
      else if (result.received < result.length)
        why = "The QV announced " + runlog::GroupedDigits(result.length) + " bytes; " +
              runlog::GroupedDigits(result.received) + " came before the answer ended. " +
              SocketErrorText(readError);
      else if (readError == platform::kWsaEmsgsize)
        why = "The QV's block header announced " + runlog::GroupedDigits(result.length) +
              " bytes, but more bytes came behind them: the header was short.";
      else
        why = SocketErrorText(readError);
      break;
  }
  fail(why);
  m_report.ShowMessage(
      platform::Utf8FromCodePage(upgrade::ReadBackFailedMessage(remotePath, why)),
      platform::MB_ICONHAND);
  return ContentOutcome::kFailed;
}

bool CCopyVerifier::CheckFolder(const std::string& remoteFolder,
                                const std::vector<upgrade::SentFile>& sent) {
  std::string catalog;
  upgrade::CopyCheck check;
  int waited = 0;
  for (int pause = kReadBackFirstPauseMs;; pause *= 2) {
    if (!m_tcp.ReadCatalog(remoteFolder + "/", catalog)) return false;
    check = upgrade::CheckCopies(catalog, sent);
    if (check.confirmed || !check.MayStillArrive() || waited >= kReadBackPatienceMs) break;
    pause = std::min(pause, kReadBackPatienceMs - waited);
    Pause(pause);
    waited += pause;
  }
  if (!check.confirmed) {
    // A folder of the file's name (in any case) stands where the file was to go.
    if (check.listing.kind == instrument::CatalogListing::kMissing &&
        instrument::CatalogListsFolder(catalog, check.name)) {
      const std::string path = platform::Utf8FromCodePage(remoteFolder + "/" + check.name);
      m_report.StoppedAt(path);
      if (runlog::RunLog* log = m_report.Log())
        log->Verified(path, {false, "a folder of that name stands there"});
      m_report.ShowMessage(upgrade::KindOnDriveMessage(path, false), platform::MB_ICONHAND);
      return false;
    }
    ReportFailure(remoteFolder, check);
    return false;
  }
  const std::vector<std::string> entries = instrument::CatalogFileEntries(catalog);
  for (const upgrade::SentFile& file : sent) {
    const std::string remotePath = remoteFolder + "/" + file.name;
    upgrade::CheckLevel level = instrument::FindInCatalog(entries, file.name).kind ==
                                        instrument::CatalogListing::kNameOnly
                                    ? upgrade::CheckLevel::kName
                                    : upgrade::CheckLevel::kSize;
    // Where the instrument reads files back, every file is compared byte for byte:
    // a name and a size cannot show a file spoilt with its length kept.
    if (m_content && m_capability != Capability::kNo) {
      switch (CheckContent(remotePath, file, true)) {
        case ContentOutcome::kEqual:
          level = upgrade::CheckLevel::kContent;
          break;
        case ContentOutcome::kDiffers:  // shown as a failure
        case ContentOutcome::kFailed:
          return false;
        case ContentOutcome::kCannot:
          break;
      }
    }
    Note(level);
    // What was compared: the bytes, the size, or the name alone where the catalog
    // gives no size.
    if (runlog::RunLog* log = m_report.Log())
      log->Verified(
          platform::Utf8FromCodePage(remotePath),
          {true, level == upgrade::CheckLevel::kContent
                     ? "content read back, " + runlog::GroupedDigits(file.size) + " bytes equal"
                 : level == upgrade::CheckLevel::kName
                     ? "listed by name, no size given"
                     : runlog::GroupedDigits(file.size) + " bytes"});
  }
  return true;
}

CCopyVerifier::Stored CCopyVerifier::CompareStored(const std::string& remotePath,
                                                   const upgrade::SentFile& file) {
  if (!m_content || m_capability == Capability::kNo) return Stored::kUnknown;
  switch (CheckContent(remotePath, file, false)) {
    case ContentOutcome::kEqual:
      break;
    case ContentOutcome::kDiffers:
      return Stored::kDiffers;
    case ContentOutcome::kCannot:
      return Stored::kUnknown;
    case ContentOutcome::kFailed:
      return Stored::kFailed;
  }
  Note(upgrade::CheckLevel::kContent);
  if (runlog::RunLog* log = m_report.Log())
    log->Verified(platform::Utf8FromCodePage(remotePath),
                           {true, "unchanged: content read back, " +
                                      runlog::GroupedDigits(file.size) + " bytes equal"});
  return Stored::kEqual;
}

void CCopyVerifier::ReportFailure(const std::string& remoteFolder,
                                  const upgrade::CopyCheck& check) {
  // Names on the instrument are bytes of the PC's ANSI code page; the engineer reads
  // them as this PC writes them.
  const std::string path = platform::Utf8FromCodePage(remoteFolder + "/" + check.name);
  m_report.StoppedAt(path);  // where the failed run stopped: the file that differs
  if (runlog::RunLog* log = m_report.Log()) {
    const std::string found =
        check.listing.kind == instrument::CatalogListing::kSized
            ? runlog::GroupedDigits(check.listing.size) + " bytes"
            : check.listing.kind == instrument::CatalogListing::kMissing
                  ? std::string("none")
                  : platform::Utf8FromCodePage(upgrade::FoundText(check.listing));
    log->Verified(path, {false, "sent " + runlog::GroupedDigits(check.sent) + " bytes, found " +
                                    found});
  }
  m_report.ShowMessage(platform::Utf8FromCodePage(
                           upgrade::CopyCheckMessage(remoteFolder + "/" + check.name, check)),
                       platform::MB_ICONHAND);
}
