// The simulator's command port on any byte stream: commands, directory paths and
// "mmem:data" blocks, delivered in pieces of any size, ended cleanly or by a reset,
// with any one fault of the command port. Nothing outside the drive is touched and
// no temporary file stays behind.
//
// Input: byte 0 picks the fault, byte 1 the piece size (and bit 7 a reset at the
// end); the rest is what the client sends.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/drive_path.h"
#include "sim/simulator.h"
#include "tests/fuzz/memory_link.h"

namespace {

// The faults a fuzz run can judge. Those that only slow the answers down (a late
// read-back, a read-back trickled, a block read slowly) are left out: their worth is in timing, which these
// checks do not look at, and their sleeps add up to what libFuzzer takes for a hang.
std::vector<sim::FaultInfo> FuzzedFaults() {
  std::vector<sim::FaultInfo> faults = sim::CommandPortFaults();
  faults.erase(std::remove_if(faults.begin(), faults.end(),
                              [](const sim::FaultInfo& f) {
                                return std::string(f.name) == "query-late" ||
                                       std::string(f.name) == "query-trickle" ||
                                       std::string(f.name) == "block-slow";
                              }),
               faults.end());
  return faults;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzzing::ScratchDrive scratch;
  static const std::vector<sim::FaultInfo> faults = FuzzedFaults();
  if (size < 2) return 0;
  sim::Options options;
  options.drive = scratch.Fresh();
  const std::string fault = fuzzing::PickFault(data[0], faults);
  if (!fault.empty()) options.faults.insert(fault);
  sim::Simulator simulator(options);
  fuzzing::MemoryLink link(std::string(reinterpret_cast<const char*>(data) + 2, size - 2),
                           (data[1] & 0x7F) + 1, (data[1] & 0x80) != 0);
  sim::ServeCommandConnection(simulator, link);

  if (!scratch.OutsideUntouched()) __builtin_trap();
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(options.drive, ec))
    if (sim::IsTemporaryName(e.path().filename().string())) __builtin_trap();
  // Every answer is one line; none holds a control character but its LF.
  for (char c : link.written())
    if (c != '\n' && (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)) __builtin_trap();
  return 0;
}
