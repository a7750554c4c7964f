// The main dialog's controls as the toolkit-free dialog class sees them: the view the
// upgrade run reports through. The Qt dialog, the Win32 dialog, the terminal front
// end and the tests each implement this interface.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace upgrade {

// Control ids of dialog template 102.
enum ControlId : int {
  IDC_QUIT = 1000,      // default push button "Quit"
  IDC_COPY = 1001,      // push button "Copy"
  IDC_IPADDRESS = 1002, // IP address control
  IDC_PROGRESS = 1006,  // progress bar, range 0..100
  IDC_STATUS = 1012,    // multi-line read-only status box
  IDC_WARNING = 1017,   // red warning label
  IDC_KMR5 = 1019,
  IDC_KNR5 = 1020,
  IDC_KNXR5 = 1021,
  IDC_PNR5 = 1022,
  IDC_LR5 = 1023,
  IDC_PNXR5 = 1024,
  IDC_PQ8R5 = 1025,
};

class DialogView {
 public:
  virtual ~DialogView() = default;
  // IP address control: true when all four fields are blank; the address as one
  // value, first field in the top byte, blank fields reading 0.
  virtual bool AddressIsBlank() = 0;
  virtual std::uint32_t AddressValue() = 0;
  virtual void FocusControl(int id) = 0;
  // Status box: replace the whole text; add text at the end and keep it in view.
  virtual void SetStatusText(const std::string& text) = 0;
  virtual void AppendStatusText(const std::string& text) = 0;
  virtual void SetProgressPos(int percent) = 0;
  // The share of the whole run's bytes sent or found unchanged, 0-100: a view that
  // shows one figure per run (see upgrade::RunView) reads this one, not the bar.
  virtual void RunProgress(int /*percent*/) {}
  virtual bool IsChecked(int id) = 0;
  virtual void ShowControl(int id, bool visible) = 0;
  // A message box owned by the dialog.
  virtual int DialogMessageBox(const std::string& text, const std::string& caption,
                               unsigned flags) = 0;
  // The close command: the dialog ends with Cancel once the running handler returns.
  virtual void PostClose() = 0;
  // Ends the dialog now with the given result (Quit button).
  virtual void EndDialog(int result) = 0;

  // What a desktop dialog keeps for its user between starts; a view without a user
  // (the terminal, a test) keeps nothing and asks nothing.
  // A Copy has taken this address (the address check passed): the next start shows it.
  virtual void RememberAddress(const std::string& /*dotted*/) {}
  // Copy found no package: none was given and none stands beside the program (an
  // installed program). The view asks the user for the package folder with the
  // system's folder chooser; nothing when the user cancels.
  virtual std::optional<std::string> ChoosePackageFolder() { return std::nullopt; }
  // The folder the user chose held the package the run took: the next start uses it.
  virtual void RememberPackageFolder(const std::string& /*folder*/) {}
};

}  // namespace upgrade
