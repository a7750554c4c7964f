// The dialog on a terminal: status lines go to standard output, one per line, as
// the status box shows them; every message box goes to standard error with its
// text unchanged and is taken as answered OK; a progress bar is drawn on standard
// error when that is a terminal.
#pragma once

#include <cstdint>
#include <mutex>
#include <ostream>
#include <set>
#include <string>

#include "platform/ui.h"
#include "upgrade/dialog_view.h"

namespace cli {

class TerminalView : public upgrade::DialogView, public platform::UiHost {
 public:
  TerminalView(std::ostream& out, std::ostream& err, bool drawProgress);
  ~TerminalView() override;

  // What the user "entered" on the command line.
  void SetAddress(bool allBlank, std::uint32_t value);
  void SetChecked(std::set<int> controls);

  // True once the dialog asked to be closed, which it does only after a completed
  // upgrade.
  bool CloseRequested() const;
  // Prints an unfinished status line and takes the progress bar away.
  void Finish();
  // How many error boxes were shown: every box except an information box (the
  // closing "Copy successfully completed !" is the only one of those).
  int ErrorBoxesShown() const;
  // A line on standard error that is neither a status line nor a box (the log that
  // cannot be written): it counts as no error box. Any thread.
  void Notice(const std::string& line);

  // upgrade::DialogView
  bool AddressIsBlank() override;
  std::uint32_t AddressValue() override;
  void FocusControl(int id) override;
  void SetStatusText(const std::string& text) override;
  void AppendStatusText(const std::string& text) override;
  void SetProgressPos(int percent) override;
  bool IsChecked(int id) override;
  void ShowControl(int id, bool visible) override;
  int DialogMessageBox(const std::string& text, const std::string& caption,
                       unsigned flags) override;
  void PostClose() override;
  void EndDialog(int result) override;

  // platform::UiHost (message boxes may come from worker threads)
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
  void Beep(unsigned type) override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;
  void Repaint() override;

 private:
  void ShowBox(const std::string& text, unsigned flags);
  void PrintOnError(const std::string& text, int errorBoxes);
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
  bool addressBlank_ = true;
  std::uint32_t address_ = 0;
  std::set<int> checked_;
  bool closeRequested_ = false;
  int errorBoxes_ = 0;
};

}  // namespace cli
