#include "app/cli/cli_batch.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "app/cli/cli_json.h"
#include "app/cli/cli_run.h"
#include "app/cli/run_results.h"
#include "ftp/ftp_comm.h"
#include "platform/control_escape.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/socket.h"
#include "platform/ui.h"
#include "runlog/file_sink.h"
#include "runlog/run_log.h"
#include "upgrade/run.h"

namespace cli {
namespace {

// The progress lines of a batch, one per instrument, shared by the runs' threads.
// On a terminal the block of lines is redrawn in place at every change; otherwise
// each new status line or message is printed as a line of its own (a log of CI reads
// them in order), and percentages alone print nothing.
class ProgressBoard {
 public:
  ProgressBoard(std::ostream& err, bool live, const std::vector<std::string>& addresses)
      : err_(err), live_(live) {
    for (const std::string& a : addresses) {
      rows_.push_back({a, 0, "waiting"});
      width_ = std::max(width_, a.size());
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (live_) DrawLocked();
  }

  void Status(std::size_t row, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    rows_[row].status = text;
    if (live_)
      DrawLocked();
    else
      err_ << FormatProgressLine(rows_[row].address, width_, rows_[row].percent, text) << std::endl;
  }

  void Percent(std::size_t row, int percent) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (rows_[row].percent == percent) return;
    rows_[row].percent = percent;
    if (live_) DrawLocked();
  }

 private:
  struct Row {
    std::string address;
    int percent;
    std::string status;
  };

  void DrawLocked() {
    if (drawn_) err_ << "\033[" << rows_.size() << "A";  // back to the block's first line
    for (const Row& r : rows_) {
      // A line that wrapped would take two rows and throw the redraw off: each line
      // keeps within the 80 columns every terminal has.
      std::string line = FormatProgressLine(r.address, width_, r.percent, r.status);
      if (line.size() > kLiveLineWidth) line.resize(kLiveLineWidth);
      err_ << "\r\033[K" << line << '\n';
    }
    err_ << std::flush;
    drawn_ = true;
  }

  static constexpr std::size_t kLiveLineWidth = 79;
  std::mutex mutex_;
  std::ostream& err_;
  const bool live_;
  bool drawn_ = false;
  std::size_t width_ = 0;
  std::vector<Row> rows_;
};

// One instrument's run as its progress line: its status lines and message boxes, and
// the share of its whole run done (never the dialog's bar, which starts again with
// each package folder).
class BatchRunView : public upgrade::RunView {
 public:
  BatchRunView(ProgressBoard& board, std::size_t row) : board_(board), row_(row) {}

  // upgrade::RunView (called by the run's thread)
  void SetStatusText(const std::string& text) override { pending_ = text; }
  void AppendStatusText(const std::string& text) override {
    pending_ += text;
    std::size_t end;
    while ((end = pending_.find("\r\n")) != std::string::npos) {
      board_.Status(row_, pending_.substr(0, end));
      pending_.erase(0, end + 2);
    }
  }
  void SetProgressPos(int) override {}
  void RunProgress(int percent) override { board_.Percent(row_, std::clamp(percent, 0, 100)); }
  int DialogMessageBox(const std::string& text, const std::string&, unsigned) override {
    return ShowBox(text);
  }

  // platform::UiHost (also called by the run's workers)
  int MessageBox(const std::string& text, const std::string&, unsigned) override {
    return ShowBox(text);
  }
  void Beep(unsigned) override {}
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
  void Repaint() override {}

 private:
  int ShowBox(const std::string& text) {
    board_.Status(row_, FirstLine(text));
    return platform::IDOK;
  }

  ProgressBoard& board_;
  const std::size_t row_;
  std::string pending_;  // status text not yet ended by CR LF (the run's thread only)
};

BatchRow RunInstrument(const Options& options, upgrade::TransferMethod method,
                       std::uint32_t address, std::size_t row,
                       const std::shared_ptr<runlog::LineSink>& sink, ProgressBoard& board) {
  auto log = std::make_shared<runlog::RunLog>(sink, "cli");
  log->SetTraceEnabled(options.trace);
  BatchRunView view(board, row);
  upgrade::RunRequest request = RequestOf(options, address);
  request.method = method;
  upgrade::RunSetup setup;
  setup.log = log;
  const BatchRow result = RowOfResult(upgrade::Run(request, view, setup));
  board.Status(row, result.status == kExitCompleted ? (options.check ? "ready" : "done")
                                                    : ResultText(result));
  return result;
}

// Joins its threads when it goes, whichever way the scope is left.
class Threads {
 public:
  ~Threads() {
    for (std::thread& t : threads_) t.join();
  }
  void Add(std::thread thread) { threads_.push_back(std::move(thread)); }

 private:
  std::vector<std::thread> threads_;
};

}  // namespace

std::string FormatProgressLine(const std::string& address, std::size_t addressWidth, int percent,
                               const std::string& status) {
  char figure[8];
  std::snprintf(figure, sizeof figure, "%3d%%", std::clamp(percent, 0, 100));
  std::string padded = address;
  if (padded.size() < addressWidth) padded.resize(addressWidth, ' ');
  return padded + "  " + figure + "  " +
         platform::EscapeControls(status, platform::ControlEscape::kLine);
}

upgrade::TransferMethod BatchTransferMethod(const Options& options) {
  return options.transfer ? *options.transfer : upgrade::SystemTransferMethod();
}

bool BatchRunsOneAtATime(upgrade::TransferMethod method, unsigned ftpDataPort) {
  return method == upgrade::TransferMethod::kFtp && ftpDataPort != ftp::kAnyDataPort;
}

bool ReadInstrumentFile(Options& options, std::string& error) {
  if (!options.instrumentFile) return true;
  // A list of a lab's instruments is a few kilobytes; a file beyond the bound is the
  // wrong file (a firmware image, a device that never ends), and reading it whole
  // would only fill the memory before the first line is refused.
  constexpr std::size_t kMaxListBytes = 1 << 20;
  // Through the platform layer: the path is UTF-8, which the C++ library's streams
  // would take for the ANSI code page on Windows.
  platform::InputFile file;
  std::string text;
  bool read = file.Open(*options.instrumentFile);
  char buffer[4096];
  for (long n; read && text.size() <= kMaxListBytes &&
                (n = file.Read(buffer, sizeof buffer)) != 0;) {
    if (n < 0) read = false;
    else text.append(buffer, static_cast<std::size_t>(n));
  }
  if (!read) {
    error = "--ip-file: cannot read \"" + *options.instrumentFile + "\"";
    return false;
  }
  if (text.size() > kMaxListBytes) {
    error = "--ip-file " + *options.instrumentFile +
            ": holds more than 1 MiB, which is not a list of addresses";
    return false;
  }
  if (!ParseInstrumentList(text, options.instruments, error)) {
    error = "--ip-file " + *options.instrumentFile + (error == kNotATextFileOfAddresses ? " " : ": ") +
            error;
    return false;
  }
  return true;
}

int RunBatch(const Options& options, std::ostream& out, std::ostream& err, bool liveProgress,
             std::ostream& document) {
  std::vector<std::string> addresses;
  for (std::uint32_t a : options.instruments) addresses.push_back(platform::DottedAddress(a));

  // Every log was looked at before the first run (CheckOutputFiles): one that cannot
  // be written is a mistake on the command line, not a failed instrument. Each file
  // is opened at its run's first line, so an instrument whose run never starts (the
  // batch was interrupted first) leaves no empty log behind.
  std::vector<std::shared_ptr<runlog::LineSink>> sinks;
  for (const std::string& a : addresses) {
    if (!options.logDir) {
      sinks.push_back(std::make_shared<runlog::NullSink>());
      continue;
    }
    const std::string path = platform::JoinPath(*options.logDir, a + ".log");
    sinks.push_back(std::make_shared<runlog::FileSink>(std::vector<std::string>{path}));
  }

  // Every run of the batch sends its files one way, decided here once.
  const upgrade::TransferMethod method = BatchTransferMethod(options);
  const std::size_t count = addresses.size();
  const std::size_t jobs =
      BatchRunsOneAtATime(method, options.ftpDataPort) ? 1 : std::min(count, static_cast<std::size_t>(options.jobs));
  std::vector<BatchRow> rows(count);
  {
    ProgressBoard board(err, liveProgress, addresses);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
      for (std::size_t i; (i = next++) < count;) {
        // Once the program is asked to stop, the runs under way end by themselves
        // (their sockets fail) and no further run starts: each is marked interrupted.
        if (platform::InterruptRequested()) {
          rows[i] = NotStartedRow(addresses[i], options.check);
          board.Status(i, ResultText(rows[i]));
          continue;
        }
        rows[i] = RunInstrument(options, method, options.instruments[i], i, sinks[i], board);
      }
    };
    Threads threads;
    for (std::size_t j = 1; j < jobs; ++j) threads.Add(std::thread(work));
    work();  // this thread takes its share too
  }  // every run has ended here
  for (std::size_t i = 0; i < count; ++i)
    if (auto name = options.hostNames.find(options.instruments[i]); name != options.hostNames.end())
      rows[i].host = name->second;
  out << FormatSummary(rows, options.onlyChanged) << std::flush;
  return DeliverJson(options, rows, document, err, BatchExitStatus(rows));
}

}  // namespace cli
