// The simulator's FTP server on any control stream, with any one FTP fault: the data
// connection goes only to the client, every reply is one CR LF-ended line that
// repeats none of the client's control characters, nothing outside the drive is
// touched and no temporary file stays behind.
//
// Input: byte 0 picks the fault, byte 1 the piece size (bit 7: the streams end with a
// reset), byte 2 whether the data connection can be made; then the control stream,
// and after the first "\n\n\n" the bytes of every data connection.
#include <cstdint>
#include <filesystem>
#include <string>

#include "sim/drive_path.h"
#include "sim/simulator.h"
#include "tests/fuzz/memory_link.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzzing::ScratchDrive scratch;
  if (size < 3) return 0;
  sim::Options options;
  options.drive = scratch.Fresh();
  options.folderGrace = std::chrono::milliseconds(0);
  const std::string fault = fuzzing::PickFault(data[0], sim::FtpFaults());
  // An endless RETR writes until its client ends the data connection, which a memory
  // link never does: nothing for a fuzz run to judge.
  if (fault == "retr-endless") return 0;
  if (!fault.empty()) options.faults.insert(fault);
  sim::Simulator simulator(options);
  const std::string rest(reinterpret_cast<const char*>(data) + 3, size - 3);
  const std::size_t split = rest.find("\n\n\n");
  const std::string control = rest.substr(0, split);
  const std::string dataBytes = split == std::string::npos ? std::string() : rest.substr(split + 3);
  fuzzing::MemoryLink link(control, (data[1] & 0x7F) + 1, (data[1] & 0x80) != 0, dataBytes,
                           (data[2] & 1) != 0);
  sim::ServeFtpConnection(simulator, link);

  if (!scratch.OutsideUntouched()) __builtin_trap();
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(options.drive, ec))
    if (sim::IsTemporaryName(e.path().filename().string())) __builtin_trap();
  // Reply lines: CR LF-ended (LF alone, a CR after the code, or the terminal's
  // title, colour and bell after the code, only as the faults say), with no other
  // control character.
  const bool bareLf = fault == "reply-bare-lf";
  const bool strayCr = fault == "reply-stray-cr";
  const std::string escapes = fault == "reply-escapes" ? "\x1B]0;QV\x07\x1B[31m" : "";
  const std::string& out = link.written();
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t lf = out.find('\n', start);
    if (lf == std::string::npos) __builtin_trap();  // a reply is always a whole line
    std::string line = out.substr(start, lf - start);
    if (!bareLf) {
      if (line.empty() || line.back() != '\r') __builtin_trap();
      line.pop_back();
    }
    if (strayCr && line.size() > 3 && line[3] == '\r') line.erase(3, 1);
    if (!escapes.empty() && line.size() > 3 &&
        line.compare(3, escapes.size(), escapes) == 0)
      line.erase(3, escapes.size());
    for (char c : line)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) __builtin_trap();
    start = lf + 1;
  }
  return 0;
}
