// The upgrade tool's one window, built from dialog template 102: the IP address
// field, the red warning label, the status box, the progress bar, the seven module
// check boxes and the buttons "Copy" and "Quit". Each control carries its numeric id
// as its object name ("1002", ...). The window implements the dialog view through
// which CQVUpgradeDlg reads and writes its controls; Copy and Quit clicks go to the
// handlers set with SetHandlers.
//
// A Copy runs inside its click handler. While it runs the window is repainted but
// takes no input (see QtUiHost::Repaint); should a close request still reach it (the
// window manager's close, Escape, the close command of a successful upgrade), it is
// held back and carried out as soon as the handler has returned. No handler is
// entered again while one runs.
#pragma once

#include <QDialog>
#include <QFileDialog>

#include <functional>
#include <optional>
#include <string>

#include "app/qt/dialog_units.h"
#include "upgrade/dialog_view.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace qvui {

class DialogSettings;
class IpAddressEdit;
class SegmentedProgressBar;

// One control of dialog template 102: kind, id (0 for none), text, rectangle in
// dialog units.
struct TemplateControl {
  enum Kind { kStatic, kIpAddress, kGroupBox, kEdit, kProgress, kButton, kDefButton, kCheckBox };
  Kind kind;
  int id;
  const char* text;
  int x, y, width, height;
};
// The controls in template order, which is also the tab order.
extern const TemplateControl kTemplate102[16];
// Size of the dialog's client area in dialog units.
inline constexpr int kDialogWidthDu = 246;
inline constexpr int kDialogHeightDu = 274;

class UpgradeDialog : public QDialog, public upgrade::DialogView {
  Q_OBJECT
 public:
  explicit UpgradeDialog(QWidget* parent = nullptr);
  ~UpgradeDialog() override;

  // The handlers of the buttons Copy (1001) and Quit (1000). Without a Quit handler
  // Quit ends the dialog with IDOK.
  void SetHandlers(std::function<void()> onCopy, std::function<void()> onQuit);

  // Where RememberAddress and RememberPackageFolder keep their values, and where the
  // folder chooser starts; none (the default): nothing is kept.
  void SetSettings(DialogSettings* settings) { settings_ = settings; }
  // The caption of the package folder chooser.
  static QString PackageChooserCaption();
  // Options of the package folder chooser, ShowDirsOnly by default; tests add
  // DontUseNativeDialog so that the chooser is a QFileDialog they can answer.
  void SetPackageChooserOptions(QFileDialog::Options options) { chooserOptions_ = options; }

  BaseUnits baseUnits() const { return units_; }
  // True while the Copy handler runs.
  bool copyRunning() const { return running_; }
  // The control with the given id, or nullptr.
  QWidget* control(int id) const;
  IpAddressEdit* ipAddress() const { return ipAddress_; }
  QPlainTextEdit* statusBox() const { return status_; }
  SegmentedProgressBar* progressBar() const { return progress_; }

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
  void RememberAddress(const std::string& dotted) override;
  std::optional<std::string> ChoosePackageFolder() override;
  void RememberPackageFolder(const std::string& folder) override;

 public slots:
  // Escape and the close box: Cancel, held back while Copy runs.
  void reject() override;

 private:
  void RunCopy();
  void RunQuit();

  BaseUnits units_;
  IpAddressEdit* ipAddress_ = nullptr;
  QPlainTextEdit* status_ = nullptr;
  SegmentedProgressBar* progress_ = nullptr;
  DialogSettings* settings_ = nullptr;
  QFileDialog::Options chooserOptions_ = QFileDialog::ShowDirsOnly;
  std::function<void()> onCopy_;
  std::function<void()> onQuit_;
  bool running_ = false;
  bool closePending_ = false;
};

}  // namespace qvui
