// The instrument's FTP server as the upgrade tool meets it: one built-in account,
// active data connections only (the server connects to the address and port given
// with PORT), image and ASCII type accepted but both stored unchanged, CWD, STOR and
// RETR on the flash drive "/F0:", one reply line per command.
#include <cctype>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "sim/drive_path.h"
#include "sim/simulator.h"

namespace sim {

const std::vector<FaultInfo>& FtpFaults() {
  static const std::vector<FaultInfo> faults = {
      {"ftp-refuse", "nothing listens on port 21 (connections are refused)"},
      {"greeting-421", "greets with \"421 ...\" and closes the connection"},
      {"greeting-multiline", "greets with a \"220-\" line followed by a final 220 line"},
      {"user-230", "answers USER with 230 (logged in without a password)"},
      {"reject-user", "answers USER with 530"},
      {"reject-pass", "answers PASS with 503"},
      {"close-on-pass", "closes the control connection when PASS arrives"},
      {"reject-port", "answers PORT with 500"},
      {"reject-type", "answers TYPE with 504"},
      {"type-empty-reply", "answers TYPE with an empty line"},
      {"reject-cwd", "answers CWD with three blanks and a 550 line"},
      {"reject-stor", "answers STOR with 550"},
      {"forget-port", "forgets the data port after each transfer, as most FTP servers do: "
                      "a STOR without a PORT of its own gets 425"},
      {"close-on-stor", "closes the control connection when STOR arrives"},
      {"no-data-connection", "answers STOR with 150 but never opens the data connection"},
      {"data-refused", "answers STOR with 150, then 425 without trying to connect"},
      {"data-close-early", "closes the data connection after the first 32768 bytes, answers 426"},
      {"data-slow", "reads the data connection slowly (about 3 MiB/s)"},
      {"reject-completion", "stores the file, then answers 451 instead of 226"},
      {"retr-refuse", "answers RETR with 502, as a server that sends no file back"},
      {"retr-endless", "sends the file on RETR and then more bytes without end, until the "
                       "client ends the data connection"},
      {"reject-quit", "answers QUIT with 500"},
      {"discard-partial", "discards an upload that is reset or fails instead of keeping what "
                          "arrived under the file's name"},
      {"reply-bare-lf", "ends every reply with a bare LF instead of CR LF"},
      {"reply-stray-cr", "puts a CR between a reply's code and its text"},
      {"reply-escapes", "puts a terminal's window title, colour and bell between a reply's code "
                        "and its text"},
  };
  return faults;
}

namespace {

constexpr const char* kUser = "bramel";
constexpr const char* kPassword = "vellori38";

// The absolute instrument path of a CWD or STOR argument, "" when it names nothing
// on the drive (see drive_path.h). An empty argument names nothing.
std::string ArgumentPath(const std::string& cwd, const std::string& argument) {
  if (argument.empty()) return {};
  return ResolvePath(cwd, argument).value_or(std::string());
}

// A client's text as a reply may repeat it: control characters become "?", so
// nothing the client sent can end a reply line early or add one of its own.
std::string Echo(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return text;
}

bool IsFolder(const std::string& local) {
  std::error_code ec;
  return !local.empty() && std::filesystem::is_directory(local, ec);
}

// Parses "h1,h2,h3,h4,p1,p2" into an address (host byte order) and a port.
bool ParsePort(const std::string& text, std::uint32_t& host, std::uint16_t& port) {
  std::vector<int> numbers;
  std::size_t pos = 0;
  while (pos <= text.size() && numbers.size() < 7) {
    std::size_t comma = text.find(',', pos);
    std::string item = text.substr(pos, comma == std::string::npos ? std::string::npos
                                                                    : comma - pos);
    if (item.empty() || item.size() > 3) return false;
    for (char c : item)
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    int value = std::stoi(item);
    if (value > 255) return false;
    numbers.push_back(value);
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  if (numbers.size() != 6) return false;
  host = static_cast<std::uint32_t>(numbers[0]) << 24 | static_cast<std::uint32_t>(numbers[1]) << 16 |
         static_cast<std::uint32_t>(numbers[2]) << 8 | static_cast<std::uint32_t>(numbers[3]);
  port = static_cast<std::uint16_t>(numbers[4] * 256 + numbers[5]);
  return true;
}

std::string Dotted(std::uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

class FtpConnection {
 public:
  FtpConnection(Simulator& sim, Link& link) : link_(link), sim_(sim) {}

  void Serve() {
    if (sim_.HasFault("greeting-421")) {
      Reply("421 Service not available, closing control connection.");
      return;
    }
    if (sim_.HasFault("greeting-multiline")) {
      Reply("220-Welcome to the QV450 FTP server.");
      Reply("220 Ready.");
    } else {
      Reply("220 QV450 FTP server ready.");
    }
    std::string line;
    for (;;) {
      if (!ReadLine(link_, line)) {
        // A line that never ends is refused and the connection ends, rather than the
        // server holding it.
        if (line.size() == kMaxCommandLine) Reply("500 Command line too long.");
        return;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::size_t space = line.find(' ');
      std::string verb = line.substr(0, space);
      std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
      for (char& c : verb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (!Handle(verb, argument)) return;
    }
  }

 private:
  // Sends one reply line; with "reply-stray-cr" a CR follows the code, with
  // "reply-escapes" escape sequences and a bell, with "reply-bare-lf" the line ends
  // with LF alone. `delayed`: the reply answers what the client sent, so it is held
  // for the answer delay.
  bool Reply(std::string text, bool delayed = true) {
    if (sim_.HasFault("reply-stray-cr") && text.size() > 3 && text.compare(0, 3, "   ") != 0)
      text.insert(3, "\r");
    if (sim_.HasFault("reply-escapes") && text.size() > 3)
      text.insert(3, "\x1B]0;QV\x07\x1B[31m");
    if (delayed) sim_.DelayAnswer();
    return link_.Write(text + (sim_.HasFault("reply-bare-lf") ? "\n" : "\r\n"));
  }

  // False when the connection is to end.
  bool Handle(const std::string& verb, const std::string& argument) {
    if (verb == "USER") return User(argument);
    if (verb == "PASS") return Pass(argument);
    if (verb == "QUIT") {
      if (sim_.HasFault("reject-quit")) return Reply("500 QUIT not accepted.");
      Reply("221 Goodbye.");
      return false;
    }
    if (verb == "PORT" || verb == "TYPE" || verb == "CWD" || verb == "STOR" || verb == "RETR") {
      if (!loggedIn_) return Reply("530 Please login with USER and PASS.");
      if (verb == "PORT") return Port(argument);
      if (verb == "TYPE") return Type(argument);
      if (verb == "CWD") return Cwd(argument);
      if (verb == "RETR") return Retr(argument);
      return Stor(argument);
    }
    return Reply("502 Command not implemented.");
  }

  bool User(const std::string& name) {
    user_ = name;
    loggedIn_ = false;
    if (sim_.HasFault("reject-user")) return Reply("530 Login incorrect.");
    if (sim_.HasFault("user-230")) {
      loggedIn_ = name == kUser;
      return Reply(loggedIn_ ? "230 User logged in." : "530 Login incorrect.");
    }
    return Reply("331 Password required for " + Echo(name) + ".");
  }

  bool Pass(const std::string& password) {
    if (sim_.HasFault("close-on-pass")) return false;
    if (sim_.HasFault("reject-pass")) return Reply("503 Bad sequence of commands.");
    if (loggedIn_) return Reply("230 Already logged in.");
    if (user_ != kUser || password != kPassword) return Reply("530 Login incorrect.");
    loggedIn_ = true;
    return Reply("230 User " + Echo(user_) + " logged in.");
  }

  bool Port(const std::string& argument) {
    if (sim_.HasFault("reject-port")) return Reply("500 Illegal PORT command.");
    std::uint32_t host = 0;
    std::uint16_t port = 0;
    if (!ParsePort(argument, host, port))
      return Reply("501 Syntax error in parameters or arguments.");
    // The data connection goes only to the client itself: a PORT that names any other
    // host would make the instrument send data to (or connect to) a third party.
    std::uint32_t peer = 0;
    if (!link_.PeerAddress(peer) || host != peer) {
      havePort_ = false;
      return Reply("500 Illegal PORT command.");
    }
    dataHost_ = Dotted(host);
    dataPort_ = port;
    havePort_ = true;
    return Reply("200 PORT command successful.");
  }

  bool Type(const std::string& argument) {
    if (sim_.HasFault("reject-type")) return Reply("504 Command not implemented for that parameter.");
    if (sim_.HasFault("type-empty-reply")) return Reply("");
    if (argument == "I" || argument == "A") return Reply("200 Type set to " + argument + ".");
    return Reply("504 Command not implemented for that parameter.");
  }

  bool Cwd(const std::string& argument) {
    if (sim_.HasFault("reject-cwd")) return Reply("   550 Requested action not taken.");
    std::string path = ArgumentPath(cwd_, argument);
    if (path.empty() || !IsFolder(sim_.DrivePath(path)))
      return Reply("550 " + Echo(argument) + ": No such file or directory.");
    cwd_ = path;
    return Reply("250 CWD command successful.");
  }

  bool Stor(const std::string& argument) {
    if (sim_.HasFault("close-on-stor")) return false;
    if (sim_.HasFault("reject-stor")) return Reply("550 Permission denied.");
    if (!havePort_)
      return Reply(sim_.HasFault("forget-port") ? "425 Use PORT or PASV first."
                                                : "503 Bad sequence of commands.");
    // A server that forgets the port does so whatever becomes of this transfer.
    if (sim_.HasFault("forget-port")) havePort_ = false;
    std::string path = ArgumentPath(cwd_, argument);
    std::string local = path.empty() ? std::string() : sim_.DrivePath(path);
    if (local.empty() || path == kDriveRoot || IsFolder(local))
      return Reply("553 " + Echo(argument) + ": Not a valid file name.");
    // The upgrade makes a folder with "mmem:mdir" on the command port, which gives no
    // answer, and may send a STOR into it at once on this connection. The two ports
    // are served by threads of their own here, so the command port may not have
    // carried out that mdir yet: give it a moment before a STOR into a folder that
    // does not exist is refused.
    const std::string folder = std::filesystem::path(local).parent_path().string();
    for (auto waited = std::chrono::milliseconds(0);
         waited < sim_.options().folderGrace && !IsFolder(folder); waited += std::chrono::milliseconds(5))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The file is received under a temporary name and takes the real one when the
    // data connection has ended. An upload that was reset or could not be written
    // keeps what arrived under the real name, as FTP servers do (answered 426 or 451,
    // so the client knows); under the fault "discard-partial" it leaves nothing, and an
    // existing file stays as it was. Until the end an existing file stays as it was.
    const std::string temporary = sim_.TemporaryPathIn(folder);
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return Reply("550 " + Echo(argument) + ": No such file or directory.");
    auto discard = [&] {
      out.close();
      std::error_code ec;
      std::filesystem::remove(temporary, ec);
    };
    if (!Reply("150 Opening BINARY mode data connection for " + Echo(argument) + ".")) {
      discard();
      return false;
    }
    if (sim_.HasFault("no-data-connection")) {  // the client waits in vain
      discard();
      return true;
    }
    if (sim_.HasFault("data-refused")) {
      discard();
      return Reply("425 Can't open data connection.");
    }

    sim_.DelayAnswer();  // the connection's handshake is a round trip on a network
    auto data = link_.OpenData(dataHost_, dataPort_);
    if (!data) {
      discard();
      if (sim_.Stopping()) return false;
      return Reply("425 Can't open data connection.");
    }

    const bool slow = sim_.HasFault("data-slow");
    const bool closeEarly = sim_.HasFault("data-close-early");
    std::vector<char> buffer(slow ? 16384 : 65536);
    std::size_t total = 0;
    bool cleanEnd = false;
    for (;;) {
      std::size_t want = buffer.size();
      if (closeEarly) want = std::min(want, 32768 - total);
      long n = data->Read(buffer.data(), want);
      if (n <= 0) {
        cleanEnd = n == 0;
        break;
      }
      out.write(buffer.data(), n);
      total += static_cast<std::size_t>(n);
      if (closeEarly && total >= 32768) break;
      if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    data.reset();  // closes the data connection
    out.close();
    if (!cleanEnd || !out || sim_.Stopping()) {
      if (sim_.Stopping() || sim_.HasFault("discard-partial")) {
        discard();
      } else {
        std::error_code ec;
        std::filesystem::rename(temporary, local, ec);
        if (ec) discard();
      }
      if (sim_.Stopping()) return false;
      if (!cleanEnd) return Reply("426 Connection closed; transfer aborted.");
      return Reply("451 Requested action aborted: local error in processing.");
    }
    std::error_code ec;
    std::filesystem::rename(temporary, local, ec);
    if (ec) {
      discard();
      return Reply("451 Requested action aborted: local error in processing.");
    }
    if (sim_.HasFault("reject-completion"))
      return Reply("451 Requested action aborted: local error in processing.");
    sim_.FileStored(local);
    return Reply("226 Transfer complete.");
  }

  // RETR: the file goes out on a data connection to the announced port, which is
  // closed in order at its end (the end of the file), then "226".
  bool Retr(const std::string& argument) {
    if (sim_.HasFault("retr-refuse")) return Reply("502 Command not implemented.");
    if (!havePort_) return Reply("503 Bad sequence of commands.");
    const std::string path = ArgumentPath(cwd_, argument);
    const std::string local = path.empty() ? std::string() : sim_.DrivePath(path);
    std::error_code ec;
    std::ifstream in;
    if (!local.empty() && std::filesystem::is_regular_file(local, ec))
      in.open(local, std::ios::binary);
    if (!in) return Reply("550 " + Echo(argument) + ": No such file or directory.");
    if (!Reply("150 Opening BINARY mode data connection for " + Echo(argument) + "."))
      return false;
    sim_.DelayAnswer();  // the connection's handshake is a round trip on a network
    auto data = link_.OpenData(dataHost_, dataPort_);
    if (!data) {
      if (sim_.Stopping()) return false;
      return Reply("425 Can't open data connection.");
    }
    std::string piece(1u << 20, '\0');
    for (;;) {
      in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
      const auto got = static_cast<std::size_t>(in.gcount());
      if (got == 0) break;
      if (!data->Write(piece.substr(0, got))) {
        data.reset();
        return Reply("426 Connection closed; transfer aborted.");
      }
    }
    if (sim_.HasFault("retr-endless")) {
      const std::string more(64 * 1024, '~');
      while (!sim_.Stopping() && data->Write(more)) {
      }
      data.reset();
      return Reply("426 Connection closed; transfer aborted.");
    }
    data.reset();  // the orderly end is the end of the file
    // Sent right behind the data's end, with nothing of the client's to wait for: on a
    // network it follows the last bytes without a round trip of its own.
    return Reply("226 Transfer complete.", false);
  }

  Link& link_;
  Simulator& sim_;
  std::string cwd_ = kDriveRoot;
  std::string user_;
  bool loggedIn_ = false;
  bool havePort_ = false;
  std::string dataHost_;
  std::uint16_t dataPort_ = 0;
};

}  // namespace

void ServeFtpConnection(Simulator& sim, Link& link) { FtpConnection(sim, link).Serve(); }

}  // namespace sim
