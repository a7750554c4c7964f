// The simulated instrument's text command port (TCP 5000): command lines ended by
// LF (a CR before it is ignored), answers ended by LF, and "mmem:data" blocks that
// write a file onto the drive folder.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "sim/drive_path.h"
#include "sim/simulator.h"

namespace sim {

const std::vector<FaultInfo>& CommandPortFaults() {
  static const std::vector<FaultInfo> faults = {
      {"refuse", "nothing listens on the command port 5000 (connections are refused)"},
      {"silent", "the command port accepts and reads commands but never answers"},
      {"silent-catalog", "answers every query but \"mmem:cat?\", which it reads and never answers"},
      {"close-mid-line", "answers a query with the first half of its line, then closes"},
      {"reset-after-command", "resets the connection (RST) after the first command line"},
      {"no-catalog-comma", "\"mmem:cat?\" answers only used and free bytes, one comma between"},
      {"no-cpu-option", "\"*OPT?\" answers without the \"CPU:0\" entry"},
      {"close-on-data", "resets the connection as soon as a \"mmem:data\" block begins"},
      {"block-slow", "reads the bytes of a \"mmem:data\" block slowly (about 3 MiB/s)"},
      {"refuse-after-data", "stops listening on port 5000 once a \"mmem:data\" block is stored"},
      {"catalog-no-sizes", "\"mmem:cat?\" lists files by name alone, without type and size"},
      {"drop-file", "the first file stored (block or FTP) is silently lost"},
      {"short-file", "the first non-empty file stored (block or FTP) is kept one byte short"},
      {"spoil-file", "the first non-empty file stored (block or FTP) has its middle byte changed, "
                     "its length kept"},
      {"query-silent", "reads \"mmem:data?\" and never answers it"},
      {"query-error", "answers \"mmem:data?\" with an error line instead of a block"},
      {"query-late", "answers \"mmem:data?\" only after 2.5 s"},
      {"query-trickle", "answers \"mmem:data?\" with a block whose data bytes come one a "
                        "second"},
      {"query-indefinite", "answers \"mmem:data?\" with an indefinite block: \"#0\", the "
                           "file's bytes (its LFs make several lines), a LF"},
      {"query-bad-header", "answers \"mmem:data?\" with \"#A\", the file's length, its bytes "
                           "and a LF"},
      {"query-extra-line", "follows each \"mmem:data?\" block by an unasked line: "
                           "0,\"No error\""},
      {"catalog-lags", "\"mmem:cat?\" leaves out a file stored less than 250 ms ago, and lists "
                       "it one byte short until 500 ms"},
      {"mdir-ignored", "\"mmem:mdir\" is taken without an answer and makes no folder"},
      {"cdir-missing-ignored", "\"mmem:cdir\" to a folder that does not exist is ignored: the "
                               "folder selected before stays selected"},
  };
  return faults;
}

void Simulator::RecordBlockError(const std::string& what) {
  std::lock_guard<std::mutex> lock(mutex_);
  blockErrors_.push_back(what);
}

std::vector<std::string> Simulator::BlockErrors() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return blockErrors_;
}

namespace {
std::string StoreKey(const std::string& local) {
  return std::filesystem::path(local).lexically_normal().string();
}
}  // namespace

void Simulator::FileStored(const std::string& local) {
  if (HasFault("catalog-lags")) {
    std::lock_guard<std::mutex> lock(mutex_);
    storedAt_[StoreKey(local)] = options_.clock();
  }
  const bool drop = HasFault("drop-file");
  const bool spoil = HasFault("spoil-file");
  if (!drop && !spoil && !HasFault("short-file")) return;
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(local, ec);
  if (ec || (!drop && size == 0)) return;
  if (fileSpoiled_.exchange(true)) return;
  if (drop) {
    std::filesystem::remove(local, ec);
  } else if (spoil) {
    // One byte changed where neither the name nor the size shows it.
    std::fstream file(local, std::ios::binary | std::ios::in | std::ios::out);
    const auto middle = static_cast<std::streamoff>(size / 2);
    char byte = 0;
    file.seekg(middle);
    file.get(byte);
    file.seekp(middle);
    file.put(static_cast<char>(byte ^ 0x5A));
  } else {
    std::filesystem::resize_file(local, size - 1, ec);
  }
}

std::optional<std::uint64_t> Simulator::ListedSize(const std::string& local,
                                                   std::uint64_t size) const {
  if (!HasFault("catalog-lags")) return size;
  std::lock_guard<std::mutex> lock(mutex_);
  const auto stored = storedAt_.find(StoreKey(local));
  if (stored == storedAt_.end()) return size;
  const auto age = options_.clock() - stored->second;
  if (age >= kCatalogLag) return size;
  if (age < kCatalogLag / 2) return std::nullopt;
  return size == 0 ? 0 : size - 1;
}

void Simulator::StopListeningForCommands() {
  // A listening socket that is shut down leaves the listening state, so the system
  // refuses new connections; the descriptor stays with the accept loop until Stop.
  commandListener_.Shutdown();
}

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Buffered reading from one connection, so that a block's bytes need not come one
// receive at a time.
class Reader {
 public:
  explicit Reader(Link& link) : link_(link) {}
  bool Byte(char& c) {
    if (pos_ == end_ && !Fill()) return false;
    c = buffer_[pos_++];
    return true;
  }
  // Appends up to `count` bytes to `out`; 0 when the connection has ended.
  std::size_t Take(std::string& out, std::size_t count) {
    if (pos_ == end_ && !Fill()) return 0;
    std::size_t n = std::min(count, end_ - pos_);
    out.append(buffer_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  bool Fill() {
    long n = link_.Read(buffer_.data(), buffer_.size());
    if (n <= 0) return false;
    pos_ = 0;
    end_ = static_cast<std::size_t>(n);
    return true;
  }
  Link& link_;
  std::vector<char> buffer_ = std::vector<char>(64 * 1024);
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
};

// The text between the first two double quotes of a command line.
bool QuotedArgument(const std::string& line, std::string& argument) {
  std::size_t open = line.find('"');
  if (open == std::string::npos) return false;
  std::size_t close = line.find('"', open + 1);
  if (close == std::string::npos) return false;
  argument = line.substr(open + 1, close - open - 1);
  return true;
}

// True while the received start of a line is an "mmem:data" command whose quoted
// path is complete, so that a "#" now begins the block.
bool StartsBlock(const std::string& line) {
  std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string::npos) return false;
  if (Lower(line.substr(first, 9)) != "mmem:data") return false;
  if (line.size() > first + 9 && line[first + 9] == '?') return false;  // the query
  return std::count(line.begin(), line.end(), '"') >= 2 &&
         std::count(line.begin(), line.end(), '"') % 2 == 0;
}

class CommandPort {
 public:
  CommandPort(Simulator& sim, Link& link) : link_(link), sim_(sim), in_(link) {}

  void Serve() {
    if (sim_.HasFault("silent")) {
      char c;
      while (in_.Byte(c)) {
      }
      return;
    }
    for (;;) {
      std::string line;
      bool complete = false;
      bool block = false;
      char c;
      while (in_.Byte(c)) {
        if (c == '\n') {
          complete = true;
          break;
        }
        // A line that never ends is no command: the connection ends rather than
        // the instrument holding it. (A block's bytes are no line: they are taken
        // once its "#" has come.)
        if (line.size() == kMaxCommandLine) return;
        line.push_back(c);
        if (c == '#' && StartsBlock(line)) {
          block = true;
          break;
        }
      }
      if (block) {
        if (!ReceiveBlock(line)) return;
        continue;
      }
      if (!complete) {
        if (StartsBlock(line + "#"))
          sim_.RecordBlockError("connection closed before the block of: " + line);
        return;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (sim_.HasFault("reset-after-command")) {
        link_.Abort();
        return;
      }
      if (!Execute(line)) return;
    }
  }

 private:
  // One command line; false when the connection is to end.
  bool Execute(const std::string& line) {
    std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) return true;
    std::size_t end = line.find_first_of(" \t", first);
    const std::string keyword =
        Lower(line.substr(first, end == std::string::npos ? std::string::npos : end - first));
    std::string argument;
    const bool hasArgument = QuotedArgument(line, argument);
    const Options& options = sim_.options();
    if (keyword == "*idn?") return Answer(options.idn);
    if (keyword == "*opt?") {
      if (sim_.HasFault("no-cpu-option"))
        return Answer("\"MAIN:" + options.version + "\",\"MEM:64MB\"");
      return Answer("\"CPU:0:MAIN:" + options.version + "\",\"MEM:64MB\"");
    }
    if (keyword == "mmem:cat?") {
      // A drive that hangs in the catalog: the line is taken, no answer ever comes.
      if (sim_.HasFault("silent-catalog")) return true;
      return Answer(Catalog());
    }
    if (keyword == "mmem:data?" && hasArgument) return AnswerFile(argument);
    if (keyword == "mmem:cdir?") return Answer("\"" + current_ + "\"");
    // A path that is not on the drive (or holds a control character) is ignored, as
    // the instrument ignores a command it cannot carry out.
    if (keyword == "mmem:cdir" && hasArgument) {
      auto path = ResolvePath(current_, argument);
      if (!path) return true;
      // An instrument that cannot select a missing folder says nothing and stays
      // where it was; its next catalog is the previous folder's.
      if (sim_.HasFault("cdir-missing-ignored") &&
          !std::filesystem::is_directory(sim_.DrivePath(*path)))
        return true;
      current_ = *path == kDriveRoot ? "/F0:/" : *path;
      return true;
    }
    if (keyword == "mmem:mdir" && hasArgument) {
      // A drive that cannot make the folder (full, or write-protected): no answer
      // either way.
      if (sim_.HasFault("mdir-ignored")) return true;
      std::string local = LocalFor(argument);
      std::error_code ec;
      if (!local.empty()) std::filesystem::create_directory(local, ec);
      return true;
    }
    return true;  // anything else is taken and ignored
  }

  // The local path of a path argument, relative to the current directory; "" when
  // it is not on the drive.
  std::string LocalFor(const std::string& argument) const {
    auto path = ResolvePath(current_, argument);
    return path ? sim_.DrivePath(*path) : std::string();
  }

  bool Answer(const std::string& text) {
    sim_.DelayAnswer();
    if (sim_.HasFault("close-mid-line")) {
      link_.Write(text.substr(0, text.size() / 2));
      return false;
    }
    return link_.Write(text + "\n");
  }

  // "mmem:data? \"PATH\"": the file as a definite-length block ("#", the count of
  // length digits, the length, the bytes, LF), read from the drive folder and sent in
  // pieces; a path that names no file is answered by an error line.
  bool AnswerFile(const std::string& argument) {
    if (sim_.HasFault("query-silent")) return true;
    if (sim_.HasFault("query-error")) return Answer("-113,\"Undefined header\"");
    if (sim_.HasFault("query-late")) std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const std::string local = LocalFor(argument);
    std::error_code ec;
    const std::uintmax_t size =
        local.empty() || !std::filesystem::is_regular_file(local, ec)
            ? 0 : std::filesystem::file_size(local, ec);
    // A stream never opened is not in a failed state: only is_open() tells a file
    // that was found from a path that named none (missing, a folder, below a
    // missing folder), which must never read as an empty file.
    std::ifstream in;
    if (!local.empty() && !ec && std::filesystem::is_regular_file(local, ec))
      in.open(local, std::ios::binary);
    if (!in.is_open() || !in) return Answer("-256,\"File name not found\"");
    const std::string length = std::to_string(size);
    sim_.DelayAnswer();  // once, before the block's header
    if (sim_.HasFault("query-indefinite") || sim_.HasFault("query-bad-header")) {
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      return link_.Write((sim_.HasFault("query-indefinite") ? "#0" : "#A" + length) + bytes +
                         "\n");
    }
    if (!link_.Write("#" + std::to_string(length.size()) + length)) return false;
    if (sim_.HasFault("query-trickle")) {
      // Each byte keeps every stall bound quiet; the whole never comes in time.
      for (char byte; in.get(byte);) {
        for (int slice = 0; slice < 20; ++slice) {
          if (sim_.Stopping()) return false;
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!link_.Write(std::string(1, byte))) return false;
      }
      return link_.Write("\n");
    }
    std::string piece(1u << 20, '\0');
    for (std::uintmax_t left = size; left > 0;) {
      const auto want = static_cast<std::streamsize>(std::min<std::uintmax_t>(left, piece.size()));
      in.read(piece.data(), want);
      if (in.gcount() != want) return false;  // the file shrank: no honest block
      if (!link_.Write(piece.substr(0, static_cast<std::size_t>(want)))) return false;
      left -= static_cast<std::uintmax_t>(want);
    }
    // The unasked line goes out with the line end, as an instrument that queues its
    // error report behind every answer sends it.
    return link_.Write(sim_.HasFault("query-extra-line") ? "\n0,\"No error\"\n" : "\n");
  }

  // "<used>,<free>," and then the current directory's entries: a folder N as "N/",
  // a file as "NAME,BIN,SIZE", each between double quotes, separated by commas.
  std::string Catalog() const {
    const Options& options = sim_.options();
    if (sim_.HasFault("no-catalog-comma")) return options.used + "," + options.free;
    std::string line = options.used + "," + options.free + ",";
    std::vector<platform::DirEntry> entries;
    std::string local = sim_.DrivePath(current_);
    if (local.empty() || !platform::ListDirectory(local, entries)) return line;
    bool firstEntry = true;
    for (const auto& e : entries) {
      if (IsTemporaryName(e.name)) continue;  // a file still arriving
      std::optional<std::uint64_t> size;
      if (!e.isDirectory) {
        size = sim_.ListedSize(local + "/" + e.name, (std::uint64_t{e.sizeHigh} << 32) | e.sizeLow);
        if (!size) continue;
      }
      if (!firstEntry) line += ",";
      firstEntry = false;
      if (e.isDirectory) {
        line += "\"" + e.name + "/\"";
      } else if (sim_.HasFault("catalog-no-sizes")) {
        line += "\"" + e.name + "\"";
      } else {
        line += "\"" + e.name + ",BIN," + std::to_string(*size) + "\"";
      }
    }
    return line;
  }

  // The block after "mmem:data \"PATH\",#": one digit d, d digits of length, that
  // many bytes, then the line end. The file is written only when all of it arrived.
  // False when the connection is to end.
  bool ReceiveBlock(const std::string& command) {
    std::string path;
    QuotedArgument(command, path);
    if (sim_.HasFault("close-on-data")) {
      link_.Abort();
      return false;
    }
    char c;
    if (!in_.Byte(c)) return BlockError("connection closed in the block header", path);
    if (c < '1' || c > '9') return BlockError("bad digit count in the block header", path);
    const int digits = c - '0';
    std::uint64_t length = 0;
    for (int i = 0; i < digits; ++i) {
      if (!in_.Byte(c)) return BlockError("connection closed in the block header", path);
      if (c < '0' || c > '9') return BlockError("bad length in the block header", path);
      length = length * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // The bytes go to a temporary file beside the target as they arrive (a flash
    // drive does not hold a whole block in memory either); only a complete block,
    // its line end included, replaces the target.
    // The drive's root is a folder, never a file.
    const auto target = ResolvePath(current_, path);
    const std::string local = target && *target != kDriveRoot
                                  ? sim_.DrivePath(*target)
                                  : std::string();
    const std::string partial =
        local.empty() ? std::string()
                      : sim_.TemporaryPathIn(std::filesystem::path(local).parent_path().string());
    std::ofstream out;
    if (!partial.empty()) out.open(partial, std::ios::binary | std::ios::trunc);
    auto discard = [&](const std::string& what) {
      out.close();
      if (!partial.empty()) std::remove(partial.c_str());
      return BlockError(what, path);
    };
    const bool slow = sim_.HasFault("block-slow");
    const std::uint64_t piece = slow ? 16384 : 1u << 20;
    std::uint64_t received = 0;
    std::string chunk;
    while (received < length) {
      if (slow && received > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      chunk.clear();
      const auto want = static_cast<std::size_t>(std::min(length - received, piece));
      if (in_.Take(chunk, want) == 0)
        return discard("connection closed after " + std::to_string(received) + " of " +
                       std::to_string(length) + " block bytes");
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      received += chunk.size();
    }
    if (!in_.Byte(c)) return discard("no line end after the block");
    if (c == '\r' && !in_.Byte(c)) return discard("no line end after the block");
    if (c != '\n') return discard("unexpected bytes after the block");

    if (local.empty()) {
      sim_.RecordBlockError("path not on the drive: " + path);
      return true;
    }
    out.close();
    if (!out || std::rename(partial.c_str(), local.c_str()) != 0) {
      std::remove(partial.c_str());
      sim_.RecordBlockError("cannot write " + path);
    } else {
      sim_.FileStored(local);
    }
    if (sim_.HasFault("refuse-after-data")) sim_.StopListeningForCommands();
    return true;
  }

  bool BlockError(const std::string& what, const std::string& path) {
    sim_.RecordBlockError(what + ": " + path);
    return false;
  }

  Link& link_;
  Simulator& sim_;
  Reader in_;
  std::string current_ = "/F0:/";
};

}  // namespace

void ServeCommandConnection(Simulator& sim, Link& link) { CommandPort(sim, link).Serve(); }

}  // namespace sim
