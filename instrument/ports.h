// The instrument's TCP ports, the ones the upgrade tool connects to and the one it
// listens on, for the clients of this folder and ftp/ and for the simulated
// instrument, which answers on the same ports. Header only: reading it links nothing.
#pragma once

#include <cstdint>

// The text command port: command lines, answers and "mmem:data" blocks.
inline constexpr std::uint16_t kCommandPort = 5000;
// The FTP server's control port.
inline constexpr std::uint16_t kFtpControlPort = 21;
// The PC's own FTP data port: in active mode the instrument's server connects back
// to it for every upload.
inline constexpr std::uint16_t kFtpDataPort = 20;
