#include "app/cli/terminal_view.h"

#include <algorithm>

#include "platform/control_escape.h"

namespace cli {
namespace {

// What reaches the terminal of a run's text: its control characters written out (a
// status line or a box may quote the instrument or its FTP server), line breaks kept.
std::string Shown(const std::string& text) {
  return platform::EscapeControls(text, platform::ControlEscape::kText);
}

}  // namespace

TerminalView::TerminalView(std::ostream& out, std::ostream& err, bool drawProgress)
    : out_(out), err_(err), drawProgress_(drawProgress) {}

TerminalView::~TerminalView() { Finish(); }

void TerminalView::Finish() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!pending_.empty()) {
    EraseBar();
    out_ << Shown(pending_) << std::endl;
    pending_.clear();
  }
  EraseBar();
}

void TerminalView::SetStatusText(const std::string& text) {
  // The status box is cleared at the start of a run; lines already printed stay.
  std::lock_guard<std::mutex> lock(mutex_);
  pending_ = text;
}

void TerminalView::AppendStatusText(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  pending_ += text;
  std::size_t end;
  bool erased = false;
  while ((end = pending_.find("\r\n")) != std::string::npos) {
    if (!erased) {
      EraseBar();
      erased = true;
    }
    out_ << Shown(pending_.substr(0, end)) << '\n';
    pending_.erase(0, end + 2);
    linesShown_ = true;
  }
  if (erased) {
    out_ << std::flush;
    if (drawProgress_) DrawBar();
  }
}

void TerminalView::SetProgressPos(int percent) {
  std::lock_guard<std::mutex> lock(mutex_);
  percent_ = std::clamp(percent, 0, 100);
  // The bar belongs to a run: it appears with the first status line.
  if (drawProgress_ && linesShown_) DrawBar();
}

// Every box goes to standard error with its text unchanged and is taken as answered
// OK.
int TerminalView::DialogMessageBox(const std::string& text, const std::string&, unsigned) {
  PrintOnError(text);
  return platform::IDOK;
}

int TerminalView::MessageBox(const std::string& text, const std::string&, unsigned) {
  PrintOnError(text);
  return platform::IDOK;
}

void TerminalView::Beep(unsigned) {}
void TerminalView::BeginWaitCursor() {}
void TerminalView::EndWaitCursor() {}
void TerminalView::Repaint() {}

void TerminalView::Notice(const std::string& line) { PrintOnError(line); }

void TerminalView::PrintOnError(const std::string& text) {
  // The bar comes back with the next status line or progress step.
  std::lock_guard<std::mutex> lock(mutex_);
  EraseBar();
  out_ << std::flush;
  err_ << Shown(text) << std::endl;
}

void TerminalView::EraseBar() {
  if (!barShown_) return;
  err_ << "\r\033[K" << std::flush;
  barShown_ = false;
}

void TerminalView::DrawBar() {
  constexpr int kWidth = 40;
  int filled = percent_ * kWidth / 100;
  err_ << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
       << std::string(static_cast<std::size_t>(kWidth - filled), '.') << "] " << percent_ << "%"
       << std::flush;
  barShown_ = true;
}

}  // namespace cli
