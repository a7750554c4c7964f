// A DialogView for tests: the address control, check boxes and status box are
// plain fields; every change the dialog makes is recorded in order. The dialog's
// own message boxes are recorded and also handed to the installed UiHost (a
// RecordingUi), so one timeline holds them together with the application's boxes,
// the beeps and the wait cursor; the caption tells them apart.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "upgrade/dialog_view.h"

namespace testing_support {

class FakeDialogView : public upgrade::DialogView {
 public:
  // What the user entered: the address fields (blank or a value) and the ticks.
  bool addressBlank = false;
  std::uint32_t address = 0;
  std::set<int> checked;

  // What the dialog did.
  std::string statusText;                 // the box's whole text
  std::vector<int> progress;              // every position given, in order
  std::vector<std::string> visibility;    // "show 1017" / "hide 1017", in order
  std::vector<int> focused;               // controls given the focus
  struct Box {
    std::string text, caption;
    unsigned flags;
    bool operator==(const Box&) const = default;
  };
  std::vector<Box> boxes;
  int closePosts = 0;
  // Called after every appended status text: lets a test act at a given moment of a
  // run (for example, take a file away just as its turn comes).
  std::function<void(const std::string&)> onAppend;
  std::vector<int> endResults;
  // The folder chooser: the user's answers in order (nothing: Cancel; Cancel once
  // they run out), and how often it was shown.
  std::vector<std::optional<std::string>> chooserAnswers;
  std::size_t chooserShown = 0;
  // What the dialog asked to keep for the next start, in order.
  std::vector<std::string> rememberedAddresses, rememberedFolders;

  // Address given as four fields, first field first.
  void SetAddress(int a, int b, int c, int d) {
    addressBlank = false;
    address = (std::uint32_t(a) << 24) | (std::uint32_t(b) << 16) | (std::uint32_t(c) << 8) |
              std::uint32_t(d);
  }
  // Address given as dotted text of a loopback address.
  void SetAddress(const std::string& dotted) {
    int a = 0, b = 0, c = 0, d = 0;
    char dot;
    std::istringstream(dotted) >> a >> dot >> b >> dot >> c >> dot >> d;
    SetAddress(a, b, c, d);
  }

  // The status box's lines, each without its CR LF. A text that does not end in
  // CR LF would show up as a last line of its own.
  std::vector<std::string> StatusLines() const {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < statusText.size()) {
      std::size_t end = statusText.find("\r\n", pos);
      if (end == std::string::npos) {
        lines.push_back(statusText.substr(pos) + "<no CR LF>");
        break;
      }
      lines.push_back(statusText.substr(pos, end - pos));
      pos = end + 2;
    }
    return lines;
  }
  bool WarningVisible() const { return warningVisible_; }

  bool AddressIsBlank() override { return addressBlank; }
  std::uint32_t AddressValue() override { return addressBlank ? 0 : address; }
  void FocusControl(int id) override { focused.push_back(id); }
  void SetStatusText(const std::string& text) override { statusText = text; }
  void AppendStatusText(const std::string& text) override {
    statusText += text;
    if (onAppend) onAppend(text);
  }
  void SetProgressPos(int percent) override { progress.push_back(percent); }
  bool IsChecked(int id) override { return checked.count(id) > 0; }
  void ShowControl(int id, bool visible) override {
    visibility.push_back((visible ? "show " : "hide ") + std::to_string(id));
    if (id == upgrade::IDC_WARNING) warningVisible_ = visible;
  }
  int DialogMessageBox(const std::string& text, const std::string& caption,
                       unsigned flags) override {
    boxes.push_back({text, caption, flags});
    platform::Ui().MessageBox(text, caption, flags);
    return platform::IDOK;
  }
  void PostClose() override { ++closePosts; }
  void EndDialog(int result) override { endResults.push_back(result); }
  void RememberAddress(const std::string& dotted) override {
    rememberedAddresses.push_back(dotted);
  }
  std::optional<std::string> ChoosePackageFolder() override {
    const std::size_t answer = chooserShown++;
    return answer < chooserAnswers.size() ? chooserAnswers[answer] : std::nullopt;
  }
  void RememberPackageFolder(const std::string& folder) override {
    rememberedFolders.push_back(folder);
  }

 private:
  bool warningVisible_ = true;  // the label is up when the dialog opens
};

}  // namespace testing_support
