// sim_soak: plays the wire traffic of whole upgrades against a running qv450-sim, as
// fast as the simulator serves it, alternating the block path and the FTP path, and
// prints a line after every --every upgrades so that a caller can sample the
// simulator's memory (scripts/soak.sh). Ends with the hostile cases that used to
// grow the simulator: lines far beyond the line limit, on both services.
//
//   sim_soak --address A.B.C.D [--count N] [--every N] [--long-lines MIB]
//
// An upgrade here is what qvupgrade-cli sends for a package of three module folders
// and MainFrame: the identity, options and catalog checks; per folder "mmem:cdir",
// "mmem:cat?" and "mmem:mdir"; then the files, each as a "mmem:data" block on a
// connection of its own, or all through one FTP control connection with an active
// data connection per file (to a port of this program, not port 20). Unlike the
// tool it does not wait between steps, so a thousand upgrades take seconds.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/socket.h"

namespace {

struct File {
  std::string folder;  // instrument folder, e.g. "/F0:/KMR5/SIGNAL"
  std::string name;
  std::string bytes;
};

std::vector<File> Package() {
  auto bytes = [](std::size_t size, char seed) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i * 131 + (i >> 9));
    return s;
  };
  return {
      {"/F0:/KMR5/SIGNAL", "KMR5.SIG", bytes(96 * 1024, 1)},
      {"/F0:/LR5/SIGNAL", "LR5.SIG", bytes(64 * 1024, 2)},
      {"/F0:/FLEX", "FLEX.CFG", bytes(3000, 3)},
      {"/F0:/SYSTEM", "MAIN.BIN", bytes(256 * 1024, 4)},
      {"/F0:/SYSTEM", "BOOT.BIN", bytes(32 * 1024, 5)},
      {"/F0:/SYSTEM", "VERSION.TXT", "5.60\r\n"},
  };
}

// Folders to make, parent and name, in the order the tree transfer makes them.
const std::pair<const char*, const char*> kFolders[] = {
    {"/F0:", "KMR5"}, {"/F0:/KMR5", "SIGNAL"}, {"/F0:", "LR5"},
    {"/F0:/LR5", "SIGNAL"}, {"/F0:", "FLEX"}, {"/F0:", "SYSTEM"},
};

bool Fail(const std::string& what) {
  std::cerr << "sim_soak: " << what << " (socket error " << platform::LastSocketError() << ")\n";
  return false;
}

bool ReadLine(platform::Socket& socket, std::string& line) {
  line.clear();
  char c;
  while (socket.ReceiveByte(c) == 1) {
    if (c == '\n') return true;
    line.push_back(c);
  }
  return false;
}

// A whole FTP reply: lines up to the one that begins with its code and a blank.
bool Reply(platform::Socket& socket, const char* code) {
  std::string line;
  do {
    if (!ReadLine(socket, line)) return false;
  } while (!(line.size() >= 4 && line[3] == ' '));
  return line.compare(0, 3, code) == 0;
}

bool Checks(const std::string& address) {
  platform::Socket command;
  if (!command.Connect(address, 5000)) return Fail("connect to port 5000");
  std::string line;
  for (const char* query : {"*IDN?", "*OPT?"})
    if (!command.SendAll(std::string(query) + "\r\n") || !ReadLine(command, line))
      return Fail(query);
  if (!command.SendAll("mmem:cdir \"/F0:/\"\r\nmmem:cat?\r\n") || !ReadLine(command, line))
    return Fail("catalog");
  for (const auto& [parent, name] : kFolders) {
    std::string dir = parent;
    if (dir == "/F0:") dir += "/";
    if (!command.SendAll("mmem:cdir \"" + dir + "\"\r\nmmem:cat?\r\n") || !ReadLine(command, line))
      return Fail("folder check");
    if (line.find("\"" + std::string(name) + "/\"") == std::string::npos &&
        !command.SendAll("mmem:cdir \"" + dir + "\"\r\nmmem:mdir \"" + name + "\"\r\n"))
      return Fail("mdir");
  }
  // One more answer: every folder is made once it comes.
  if (!command.SendAll("*IDN?\r\n") || !ReadLine(command, line)) return Fail("last query");
  return true;
}

bool BlockPath(const std::string& address, const std::vector<File>& files) {
  for (const File& f : files) {
    platform::Socket data;
    if (!data.Connect(address, 5000)) return Fail("connect for a block");
    const std::string size = std::to_string(f.bytes.size());
    if (!data.SendAll("mmem:data \"" + f.folder + "/" + f.name + "\",#" +
                      std::to_string(size.size()) + size) ||
        !data.SendAll(f.bytes) || !data.SendAll("\r\n"))
      return Fail("send a block");
  }
  return true;
}

bool FtpPath(const std::string& address, const std::vector<File>& files) {
  platform::Socket control;
  if (!control.Connect(address, 21) || !Reply(control, "220")) return Fail("FTP greeting");
  const char* steps[][2] = {{"USER bramel", "331"}, {"PASS vellori38", "230"}, {"TYPE I", "200"}};
  for (const auto& step : steps)
    if (!control.SendAll(std::string(step[0]) + "\r\n") || !Reply(control, step[1]))
      return Fail(step[0]);
  std::uint32_t own = 0;
  std::uint16_t unused = 0;
  control.LocalAddress(own, unused);
  const std::string dotted = std::to_string(own >> 24) + "." + std::to_string((own >> 16) & 255) +
                             "." + std::to_string((own >> 8) & 255) + "." + std::to_string(own & 255);
  for (const File& f : files) {
    platform::Socket listener;
    std::uint32_t a = 0;
    std::uint16_t port = 0;
    if (!listener.Bind(dotted, 0) || !listener.Listen(1) || !listener.LocalAddress(a, port))
      return Fail("data listener");
    const std::string portCommand = "PORT " + std::to_string(own >> 24) + "," +
                                    std::to_string((own >> 16) & 255) + "," +
                                    std::to_string((own >> 8) & 255) + "," +
                                    std::to_string(own & 255) + "," + std::to_string(port >> 8) +
                                    "," + std::to_string(port & 255);
    if (!control.SendAll("CWD " + f.folder + "\r\n") || !Reply(control, "250")) return Fail("CWD");
    if (!control.SendAll(portCommand + "\r\n") || !Reply(control, "200")) return Fail("PORT");
    if (!control.SendAll("STOR " + f.name + "\r\n") || !Reply(control, "150")) return Fail("STOR");
    platform::Socket data;
    if (!listener.Accept(data) || !data.SendAll(f.bytes)) return Fail("data connection");
    data.Close();
    if (!Reply(control, "226")) return Fail("completion");
  }
  control.SendAll("QUIT\r\n");
  return Reply(control, "221");
}

// One line of `mib` MiB with no line end; true when the simulator ended the
// connection before all of it was sent (it takes no line that long).
bool LongLineRefused(const std::string& address, std::uint16_t port, std::size_t mib) {
  platform::Socket s;
  if (!s.Connect(address, port)) return Fail("connect for a long line");
  const std::string chunk(1 << 20, 'x');
  s.SendAll(port == 21 ? "STOR " : "mmem:cdir \"/F0:/");
  for (std::size_t i = 0; i < mib; ++i)
    if (!s.SendAll(chunk)) return true;
  // All of it went out (the system buffers take a short line whole): refused when
  // the simulator answers (FTP: "500") or ends the connection rather than waiting
  // for the rest of the line.
  platform::Timeouts bounded = platform::GetTimeouts();
  bounded.io = std::chrono::milliseconds(5000);
  platform::SetTimeouts(bounded);
  char c;
  const int n = s.ReceiveByte(c);
  return n >= 0 || platform::LastSocketError() != platform::kWsaEtimedout;
}

}  // namespace

int main(int argc, char** argv) {
  std::string address;
  long count = 1000, every = 100, longLineMib = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--address") address = argv[i + 1];
    else if (arg == "--count") count = std::atol(argv[i + 1]);
    else if (arg == "--every") every = std::atol(argv[i + 1]);
    else if (arg == "--long-lines") longLineMib = std::atol(argv[i + 1]);
  }
  if (address.empty() || count < 1 || every < 1) {
    std::cerr << "usage: sim_soak --address A.B.C.D [--count N] [--every N] [--long-lines MIB]\n";
    return 2;
  }
  const std::vector<File> files = Package();
  std::cout << "upgrades 0" << std::endl;
  for (long n = 1; n <= count; ++n) {
    if (!Checks(address) || !(n % 2 ? BlockPath(address, files) : FtpPath(address, files))) {
      std::cerr << "sim_soak: upgrade " << n << " failed\n";
      return 1;
    }
    if (n % every == 0) std::cout << "upgrades " << n << std::endl;
  }
  if (longLineMib > 0) {
    for (std::uint16_t port : {std::uint16_t{5000}, std::uint16_t{21}}) {
      const bool refused = LongLineRefused(address, port, static_cast<std::size_t>(longLineMib));
      std::cout << "long-line " << port << " " << longLineMib << "MiB "
                << (refused ? "refused" : "taken") << std::endl;
    }
  }
  return 0;
}
