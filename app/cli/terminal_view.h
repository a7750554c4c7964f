// The dialog on a terminal: status lines go to standard output, one per line, as
// the status box shows them; every message box goes to standard error with its
// text unchanged and is taken as answered OK; a progress bar is drawn on standard
// error when that is a terminal.
#pragma once

#include <mutex>
#include <ostream>
#include <string>

#include "upgrade/run.h"

namespace cli {

class TerminalView : public upgrade::RunView {
 public:
  TerminalView(std::ostream& out, std::ostream& err, bool drawProgress);
  ~TerminalView() override;

  // Prints an unfinished status line and takes the progress bar away.
  void Finish();
  // A line on standard error that is neither a status line nor a box (the log that
  // cannot be written): it counts as no error box. Any thread.
  void Notice(const std::string& line);

  // upgrade::RunView
  void SetStatusText(const std::string& text) override;
  void AppendStatusText(const std::string& text) override;
  void SetProgressPos(int percent) override;
  int DialogMessageBox(const std::string& text, const std::string& caption,
                       unsigned flags) override;

  // platform::UiHost (message boxes may come from worker threads)
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
  void Beep(unsigned type) override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;
  void Repaint() override;

 private:
  void PrintOnError(const std::string& text);
  void EraseBar();  // callers hold mutex_
  void DrawBar();   // callers hold mutex_

  mutable std::mutex mutex_;
  std::ostream& out_;
  std::ostream& err_;
  const bool drawProgress_;
  bool barShown_ = false;
  bool linesShown_ = false;
  int percent_ = 0;
  std::string pending_;  // status text not yet ended by CR LF
};

}  // namespace cli
