// A simulated instrument of the test's own: a fresh drive folder and a loopback
// address (127.x.y.z) that no other test process uses, with the real port numbers.
#pragma once

#include <memory>
#include <string>

#include "sim/simulator.h"

namespace testing_support {

// A temporary folder, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Writes a file (creating its folders) below the folder; returns its full path.
  std::string Write(const std::string& relative, const std::string& content) const;
  // Creates a folder (and its parents) below the folder; returns its full path.
  std::string MakeDir(const std::string& relative) const;

 private:
  std::string path_;
};

// Reads a whole file; "" when there is none.
std::string ReadFile(const std::string& path);
// `size` bytes of a repeatable pattern that shows misplaced or lost chunks.
std::string PatternBytes(std::size_t size, unsigned seed = 1);

// A running simulator on a loopback address of its own. `configure` may change the
// options (faults, identity, figures) before it starts; address and drive are set
// by the fixture, and it keeps a transcript.
class SimInstrument {
 public:
  explicit SimInstrument(sim::Options options = {});
  ~SimInstrument();
  sim::Simulator& sim() { return *sim_; }
  const std::string& address() const { return address_; }
  const std::string& drive() const { return drive_.path(); }
  // The local path of a file or folder on the simulated drive, e.g. "KMR5/A.SIG".
  std::string OnDrive(const std::string& relative) const { return drive_.path() + "/" + relative; }

 private:
  TempDir drive_;
  std::string address_;
  std::unique_ptr<sim::Simulator> sim_;
};

// A loopback address on which nothing listens (connections are refused).
std::string UnusedLoopbackAddress();

}  // namespace testing_support
