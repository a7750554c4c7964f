// A connection in memory for the simulator's protocol handlers: the client's bytes
// come from a buffer (in pieces of a chosen size, as a network delivers them), the
// handler's replies are collected, and the FTP data connection is another buffer or
// refused. No socket is ever opened.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sim/simulator.h"

namespace fuzzing {

class MemoryLink : public sim::Link {
 public:
  // `reset`: the input ends with a reset (Read -1) rather than an orderly end (0).
  MemoryLink(std::string input, std::size_t piece, bool reset, std::string data = {},
             bool dataReachable = false)
      : input_(std::move(input)), piece_(std::max<std::size_t>(piece, 1)), reset_(reset),
        data_(std::move(data)), dataReachable_(dataReachable) {}

  long Read(void* buffer, std::size_t size) override {
    if (aborted_) return -1;
    if (pos_ == input_.size()) return reset_ ? -1 : 0;
    const std::size_t n = std::min({size, piece_, input_.size() - pos_});
    std::memcpy(buffer, input_.data() + pos_, n);
    pos_ += n;
    return static_cast<long>(n);
  }
  bool Write(const std::string& text) override {
    if (aborted_) return false;
    written_ += text;
    return true;
  }
  void Abort() override { aborted_ = true; }
  bool PeerAddress(std::uint32_t& address) const override {
    address = 0x7F000001;  // 127.0.0.1
    return true;
  }
  std::unique_ptr<sim::Link> OpenData(const std::string& host, std::uint16_t) override {
    // The server may only ever connect to its client.
    if (host != "127.0.0.1") __builtin_trap();
    if (!dataReachable_) return nullptr;
    return std::make_unique<MemoryLink>(data_, piece_, reset_);
  }
  const std::string& written() const { return written_; }

 private:
  std::string input_;
  std::size_t pos_ = 0;
  std::size_t piece_;
  bool reset_;
  std::string data_;
  bool dataReachable_;
  bool aborted_ = false;
  std::string written_;
};

// A drive folder for the whole fuzzing run, emptied before every input.
class ScratchDrive {
 public:
  ScratchDrive() {
    // A memory file system where there is one: every input makes and removes files,
    // which on a disk costs the fuzzer most of its speed.
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    path_ = (base /
             ("qvfuzz-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + "-" +
              std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())))
                .string();
    std::filesystem::create_directories(path_ + "/drive/SYSTEM");
  }
  ~ScratchDrive() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // The drive folder, holding one folder SYSTEM and one file A.BIN; its parent holds
  // a file that no path on the drive may reach.
  std::string Fresh() {
    const std::string drive = path_ + "/drive";
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(drive, ec)) std::filesystem::remove_all(e.path(), ec);
    std::filesystem::create_directory(drive + "/SYSTEM", ec);
    WriteFile(drive + "/A.BIN", "abc");
    WriteFile(path_ + "/OUTSIDE", "outside");
    return drive;
  }
  // True when everything outside the drive is as Fresh left it.
  bool OutsideUntouched() const {
    std::error_code ec;
    std::size_t count = 0;
    for (const auto& e : std::filesystem::directory_iterator(path_, ec)) {
      (void)e;
      ++count;
    }
    return count == 2 && std::filesystem::file_size(path_ + "/OUTSIDE", ec) == 7;
  }

 private:
  static void WriteFile(const std::string& path, const std::string& content) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
  }
  std::string path_;
};

// The faults a fuzz input may switch on: one byte picks none or one of them.
inline std::string PickFault(std::uint8_t byte, const std::vector<sim::FaultInfo>& faults) {
  const std::size_t choice = byte % (faults.size() + 1);
  return choice == faults.size() ? std::string() : faults[choice].name;
}

}  // namespace fuzzing
