// A UiHost for tests: records every message box, beep and wait-cursor change, in
// order and from any thread, and answers every box with OK at once.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "upgrade/application_name.h"

namespace testing_support {

struct UiEvent {
  enum Kind { kBox, kBeep, kWaitBegin, kWaitEnd } kind;
  std::string text;     // box text
  std::string caption;  // box caption
  unsigned flags = 0;   // box flags, or the beep type
  bool operator==(const UiEvent&) const = default;
};

class RecordingUi : public platform::UiHost {
 public:
  // Installed as the process host for its life.
  // Either way the tool's name is the caption of application boxes, as in its programs.
  RecordingUi() : installed_(true) {
    platform::SetApplicationName(upgrade::kApplicationName);
    previous_ = platform::SetUiHost(this);
  }
  // Not installed: the host of one run, given to it with RunContext::SetUiHost.
  struct ForRun {};
  explicit RecordingUi(ForRun) : installed_(false) {
    platform::SetApplicationName(upgrade::kApplicationName);
  }
  ~RecordingUi() override {
    if (installed_) platform::SetUiHost(previous_);
  }

  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
    Add({UiEvent::kBox, text, caption, flags});
    return platform::IDOK;
  }
  void Beep(unsigned type) override { Add({UiEvent::kBeep, {}, {}, type}); }
  void BeginWaitCursor() override { Add({UiEvent::kWaitBegin, {}, {}, 0}); }
  void EndWaitCursor() override { Add({UiEvent::kWaitEnd, {}, {}, 0}); }
  void Repaint() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++repaints_;
  }

  std::vector<UiEvent> Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  // The texts of the message boxes, in order.
  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const auto& e : Events())
      if (e.kind == UiEvent::kBox) texts.push_back(e.text);
    return texts;
  }
  // Boxes and beeps only, without the wait cursor.
  std::vector<UiEvent> BoxesAndBeeps() const {
    std::vector<UiEvent> out;
    for (const auto& e : Events())
      if (e.kind == UiEvent::kBox || e.kind == UiEvent::kBeep) out.push_back(e);
    return out;
  }
  int Repaints() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return repaints_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
    repaints_ = 0;
  }

 private:
  void Add(UiEvent e) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(e));
  }
  mutable std::mutex mutex_;
  std::vector<UiEvent> events_;
  int repaints_ = 0;
  const bool installed_;
  platform::UiHost* previous_ = nullptr;
};

// The box of a failure the client words itself: the stop sound, then the stop-icon box.
inline std::vector<UiEvent> ErrorBox(const std::string& text) {
  return {{UiEvent::kBeep, {}, {}, platform::MB_ICONHAND},
          {UiEvent::kBox, text, upgrade::kApplicationName, platform::MB_ICONHAND}};
}
// The box of a socket error: the exclamation sound, then the stop-icon box.
inline std::vector<UiEvent> SocketErrorBox(const std::string& text) {
  return {{UiEvent::kBeep, {}, {}, platform::MB_ICONEXCLAMATION},
          {UiEvent::kBox, text, upgrade::kApplicationName, platform::MB_ICONHAND}};
}

}  // namespace testing_support
