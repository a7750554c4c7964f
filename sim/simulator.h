// A simulated QV450 mainframe for tests and demos: the text command port 5000
// (identity, options, mass-memory catalog and directory commands, "mmem:data"
// blocks) and an FTP server on port 21 with active data connections, both on one
// IPv4 address, with the instrument's flash drive "/F0:" kept in a local folder.
//
// When asked to, it records every byte received on every connection (a transcript),
// so tests can compare exact wire bytes; otherwise it keeps nothing of what it
// receives. Faults make it misbehave in the ways a real instrument or network can.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"

namespace sim {

// Longest line either service takes (a command line on port 5000 up to the "#" of a
// block, an FTP command line). A longer one ends the connection: a client that never
// ends its line must not make the instrument hold it.
inline constexpr std::size_t kMaxCommandLine = 64 * 1024;

// The folder of the drive that holds the instrument's system files. A QV450's drive
// always has it.
inline constexpr const char* kSystemFolder = "SYSTEM";

struct Options {
  std::string address = "127.0.0.1";
  std::string drive;  // local folder that holds the drive "/F0:"
  std::string idn = "ZEMI/KORVALDEN,QV450,100245,5.60";
  std::string version = "5.6";  // software version reported by "*OPT?"
  std::string used = "12000000";  // catalog figures, sent as given
  std::string free = "20000000";
  std::set<std::string> faults;
  // Make SYSTEM in the drive folder at start when it is missing, as every QV450 drive
  // holds it (qv450-sim always does). Off, the drive folder is served as it is found:
  // tests of single commands see exactly the folders they made.
  bool systemFolder = false;
  // Keep a transcript: every connection and the bytes received on it. Off, the
  // simulator keeps nothing of what it receives (a long soak stays flat).
  bool keepTranscript = false;
  std::string transcriptFile;  // written when the simulator stops ("" = none)
  // Bytes kept per connection in the transcript; the rest is received and served but
  // not kept (long transfers in benchmarks would otherwise be bounded by the copying).
  std::size_t recordLimit = static_cast<std::size_t>(-1);
  // How long every answer of the command port, every reply of the FTP server to what
  // the client sent and the opening of every FTP data connection waits before it goes
  // out: the round trip of a network between the PC and the instrument (a LAN's 1 ms,
  // a WAN's tens). What follows the server's own end of a download (its completion
  // reply) and what the system does on its own (accepting a connection, taking the
  // bytes of a block) are not held back. Zero: at once.
  std::chrono::milliseconds answerDelay{0};
  // How long an FTP STOR into a missing folder waits for the command port to make
  // it (see ftp_server.cpp).
  std::chrono::milliseconds folderGrace{1000};
  // The clock the "catalog-lags" fault measures a file's age by. A test may hand in a
  // clock it moves itself, so the phases of a lagging catalog are steps it takes, not
  // windows it must catch on a busy machine.
  std::function<std::chrono::steady_clock::time_point()> clock = std::chrono::steady_clock::now;
};

// Names and one-line descriptions of the faults, for --help and for checking
// command lines: those of the command port, of the FTP server, and all of them.
struct FaultInfo {
  const char* name;
  const char* description;
};
const std::vector<FaultInfo>& CommandPortFaults();  // command_port.cpp
const std::vector<FaultInfo>& FtpFaults();          // ftp_server.cpp
const std::vector<FaultInfo>& DriveFaults();        // simulator.cpp: of the drive itself
std::vector<FaultInfo> KnownFaults();

// How the client ended a connection, as the instrument's reads saw it.
enum class ConnectionEnd {
  kOpen,     // not ended (yet), or ended by the simulator itself
  kOrderly,  // an orderly end (FIN): for an FTP data connection, the end of the file
  kReset,    // a reset (RST): the client gave the connection up
  kFailed,   // another failure of a read
};
// "open", "orderly", "reset", "failed".
const char* ConnectionEndName(ConnectionEnd end);

// One accepted (or, for FTP data, opened) connection and the bytes received on it.
struct Connection {
  std::string service;  // "command", "ftp" or "ftp-data"
  std::string received;  // at most Options::recordLimit bytes of them
  std::uint64_t receivedBytes = 0;  // all of them
  ConnectionEnd end = ConnectionEnd::kOpen;
};

class Simulator;

// What a protocol handler talks through: one connection's bytes, and for the FTP
// server the means to open its data connection. In service a Session over a socket;
// a fuzzer or a unit test may hand the handlers a script in memory instead.
class Link {
 public:
  virtual ~Link() = default;
  // Reads up to size bytes: the count; 0 when the peer ended the connection in an
  // orderly way; -1 when it failed (a reset) or the simulator stops.
  virtual long Read(void* buffer, std::size_t size) = 0;
  // Sends text; false when the peer is gone.
  virtual bool Write(const std::string& text) = 0;
  // Ends the connection with a reset (RST) rather than an orderly close.
  virtual void Abort() = 0;
  // The peer's IPv4 address (host byte order); false when unknown.
  virtual bool PeerAddress(std::uint32_t& address) const = 0;
  // Opens the FTP data connection to host:port; nullptr when it cannot be made (the
  // last socket error says why) or the simulator stops. Closed when released.
  virtual std::unique_ptr<Link> OpenData(const std::string& host, std::uint16_t port) = 0;
};

// Reads one line ended by LF (LF not included, CR kept) of at most kMaxCommandLine
// bytes; false at the end of the connection or when the line is longer.
bool ReadLine(Link& link, std::string& line);

// One connection being served: the socket and the transcript entry it records into.
class Session : public Link {
 public:
  Session(Simulator& sim, platform::Socket socket, std::string service, std::size_t index)
      : sim_(sim), socket_(std::move(socket)), service_(std::move(service)), index_(index) {}
  Simulator& sim() { return sim_; }
  platform::Socket& socket() { return socket_; }
  const std::string& service() const { return service_; }
  // The connection's entry in the transcript (kNoEntry when none is kept).
  static constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);
  std::size_t index() const { return index_; }
  // Waits as long as the simulator runs; records what came.
  long Read(void* buffer, std::size_t size) override;
  bool Write(const std::string& text) override;
  void Abort() override;
  bool PeerAddress(std::uint32_t& address) const override;
  std::unique_ptr<Link> OpenData(const std::string& host, std::uint16_t port) override;

 private:
  Simulator& sim_;
  platform::Socket socket_;
  std::string service_;
  std::size_t index_;
};

class Simulator {
 public:
  explicit Simulator(Options options);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Makes sure the drive folder holds SYSTEM (Options::systemFolder), then starts
  // listening on ports 5000 and 21 of the address; false with a reason.
  bool Start(std::string& error);
  // Stops listening, ends every connection and waits for them; writes the
  // transcript file. Harmless when not started.
  void Stop();
  bool Running() const { return running_.load(); }

  const Options& options() const { return options_; }
  bool HasFault(const std::string& name) const { return options_.faults.count(name) > 0; }

  // Every connection so far, in the order they were made (empty unless
  // Options::keepTranscript).
  std::vector<Connection> Transcript() const;
  // The bytes received on all connections of one service, concatenated.
  std::string Received(const std::string& service) const;
  // How many connections of one service are being served now: a connection counts
  // until the peer has closed it (or it failed) and the simulator has let it go.
  int OpenConnections(const std::string& service) const;
  // True when every open connection of the service sends without delay
  // (TCP_NODELAY, read back from its socket): a reply leaves at once instead of
  // waiting for the client's acknowledgement of the last one.
  bool SendsWithoutDelay(const std::string& service) const;

  // The local path of an absolute instrument path below "/F0:" ("/F0:" and "/F0:/"
  // are the drive folder itself); "" when the path is not on the drive (see
  // drive_path.h). With the "case-blind" fault each part of the path names the entry
  // of its folder whose name differs from it in the case of ASCII letters only, when
  // there is one, as a drive that does not tell upper from lower case finds it.
  std::string DrivePath(const std::string& instrumentPath) const;
  // A fresh temporary path in a local folder of the drive (see drive_path.h).
  std::string TemporaryPathIn(const std::string& localFolder);
  // True once Stop has begun.
  bool Stopping() const { return stopping_.load(); }
  // Waits Options::answerDelay (cut short when the simulator stops): called by the
  // protocol handlers before each answer, reply and data connection.
  void DelayAnswer() const;

  // For the protocol handlers: takes over a connection that a handler opened itself
  // (the FTP data connection) as a session with a transcript entry of its own, so
  // that Stop ends it like any accepted connection. Release it when done. nullptr
  // when the simulator is stopping.
  std::shared_ptr<Session> Adopt(platform::Socket socket, const std::string& service);
  void Release(const std::shared_ptr<Session>& session);
  void Record(std::size_t index, const char* data, std::size_t size);
  // Records how the client ended the connection (the first end seen counts).
  void RecordEnd(std::size_t index, ConnectionEnd end);

  // Problems met with "mmem:data" blocks (cut short, malformed, not followed by a line
  // end, not writable), one text each, in order. A block with a problem leaves no
  // file on the drive. Defined with the command port.
  void RecordBlockError(const std::string& what);
  std::vector<std::string> BlockErrors() const;
  // Called with the local path of every file stored on the drive (by a block or by
  // STOR), once it is complete. Under the faults "drop-file" and "short-file" the
  // first such file (the first non-empty one for "short-file") is silently deleted or
  // cut one byte short, as a failing flash drive might; under "catalog-lags" the time
  // is noted for the catalog. Defined with the command port.
  void FileStored(const std::string& local);
  // The size "mmem:cat?" lists for the file at `local`, which holds `size` bytes;
  // nothing when the catalog leaves the file out. Under "catalog-lags" a file stored
  // less than kCatalogLag ago is left out in the first half of that time and listed
  // one byte short in the second, as a drive still writing a large file to its flash
  // lists it. Defined with the command port.
  std::optional<std::uint64_t> ListedSize(const std::string& local, std::uint64_t size) const;
  static constexpr std::chrono::milliseconds kCatalogLag{500};
  // Stops listening on the command port: later connections are refused, the open
  // ones go on. Defined with the command port.
  void StopListeningForCommands();

 private:
  void AcceptLoop(platform::Socket* listener, const std::string& service,
                  void (*serve)(Simulator&, Link&));
  void WriteTranscriptFile() const;

  Options options_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stopping_{false};
  platform::Socket commandListener_;
  platform::Socket ftpListener_;
  std::vector<std::thread> acceptors_;

  mutable std::mutex mutex_;
  std::vector<Connection> transcript_;
  std::vector<std::string> blockErrors_;
  std::atomic<bool> fileSpoiled_{false};  // "drop-file" / "short-file" have struck
  // "catalog-lags": when each file was stored, by its normalised local path.
  std::map<std::string, std::chrono::steady_clock::time_point> storedAt_;
  unsigned long long temporarySerial_ = 0;
  std::vector<std::shared_ptr<Session>> sessions_;  // open connections
  std::condition_variable idle_;  // signalled when a connection's thread ends
  int activeWorkers_ = 0;

  friend class Session;
};

// The protocol handlers, one call per connection. They touch the simulator only for
// its options, its drive and its block-error list, so a Simulator that was never
// started serves a Link in memory just as well.
void ServeCommandConnection(Simulator& sim, Link& link);  // command_port.cpp
void ServeFtpConnection(Simulator& sim, Link& link);      // ftp_server.cpp

}  // namespace sim
