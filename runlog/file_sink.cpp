#include "runlog/file_sink.h"

#include <filesystem>
#include <system_error>

namespace runlog {

FileSink::FileSink(std::vector<std::string> candidates) : candidates_(std::move(candidates)) {}

bool FileSink::Open() {
  std::lock_guard<std::mutex> lock(mutex_);
  return OpenLocked();
}

bool FileSink::OpenLocked() {
  if (tried_) return file_.is_open();
  tried_ = true;
  for (const std::string& candidate : candidates_) {
    if (candidate.empty()) continue;
    std::error_code ignored;
    const std::filesystem::path parent = std::filesystem::path(candidate).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
    file_.open(candidate, std::ios::out | std::ios::app | std::ios::binary);
    if (file_.is_open()) {
      path_ = candidate;
      return true;
    }
    file_.clear();
  }
  return false;
}

void FileSink::WriteLine(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!OpenLocked()) return;
  file_ << line << '\n';
  file_.flush();
}

std::string FileSink::Path() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return path_;
}

}  // namespace runlog
