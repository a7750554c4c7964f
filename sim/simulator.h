// A simulated QV450 mainframe for tests and demos: the text command port 5000
// (identity, options, mass-memory catalog and directory commands, "mmem:data"
// blocks) and an FTP server on port 21 with active data connections, both on one
// IPv4 address, with the instrument's flash drive "/F0:" kept in a local folder.
//
// Every byte received on every connection is recorded (a transcript), so tests can
// compare exact wire bytes. Faults make it misbehave in the ways a real instrument or
// network can.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"

namespace sim {

struct Options {
  std::string address = "127.0.0.1";
  std::string drive;  // local folder that holds the drive "/F0:"
  std::string idn = "ZEMI/KORVALDEN,QV450,100245,5.60";
  std::string version = "5.6";  // software version reported by "*OPT?"
  std::string used = "12000000";  // catalog figures, sent as given
  std::string free = "20000000";
  std::set<std::string> faults;
  std::string transcriptFile;  // written when the simulator stops ("" = none)
  // Bytes kept per connection in the transcript; the rest is received and served but
  // not kept (long transfers in benchmarks would otherwise be bounded by the copying).
  std::size_t recordLimit = static_cast<std::size_t>(-1);
};

// Names and one-line descriptions of the faults, for --help and for checking
// command lines: those of the command port, of the FTP server, and all of them.
struct FaultInfo {
  const char* name;
  const char* description;
};
const std::vector<FaultInfo>& CommandPortFaults();  // command_port.cpp
const std::vector<FaultInfo>& FtpFaults();          // ftp_server.cpp
std::vector<FaultInfo> KnownFaults();

// One accepted (or, for FTP data, opened) connection and the bytes received on it.
struct Connection {
  std::string service;  // "command", "ftp" or "ftp-data"
  std::string received;
};

class Simulator;

// One connection being served: the socket and the transcript entry it records into.
class Session {
 public:
  Session(Simulator& sim, platform::Socket socket, std::size_t index)
      : sim_(sim), socket_(std::move(socket)), index_(index) {}
  Simulator& sim() { return sim_; }
  platform::Socket& socket() { return socket_; }
  // The connection's entry in the transcript.
  std::size_t index() const { return index_; }
  // Reads up to size bytes, waiting as long as the simulator runs; records them.
  // The count, or 0 when the peer closed, the connection failed or the simulator stops.
  long Read(void* buffer, std::size_t size);
  // Reads one line ended by LF (LF not included, CR kept); false at the end.
  bool ReadLine(std::string& line);
  // Sends text; false when the peer is gone.
  bool Write(const std::string& text);

 private:
  Simulator& sim_;
  platform::Socket socket_;
  std::size_t index_;
};

class Simulator {
 public:
  explicit Simulator(Options options);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Starts listening on ports 5000 and 21 of the address; false with a reason.
  bool Start(std::string& error);
  // Stops listening, ends every connection and waits for them; writes the
  // transcript file. Harmless when not started.
  void Stop();
  bool Running() const { return running_.load(); }

  const Options& options() const { return options_; }
  bool HasFault(const std::string& name) const { return options_.faults.count(name) > 0; }

  // Every connection so far, in the order they were made.
  std::vector<Connection> Transcript() const;
  // The bytes received on all connections of one service, concatenated.
  std::string Received(const std::string& service) const;
  // How many connections of one service are being served now: a connection counts
  // until the peer has closed it (or it failed) and the simulator has let it go.
  int OpenConnections(const std::string& service) const;

  // The local path of an absolute instrument path below "/F0:" ("/F0:" and "/F0:/"
  // are the drive folder itself); "" when the path is not on the drive or would
  // leave it ("..").
  std::string DrivePath(const std::string& instrumentPath) const;

  // For the protocol handlers: takes over a connection that a handler opened itself
  // (the FTP data connection) as a session with a transcript entry of its own, so
  // that Stop ends it like any accepted connection. Release it when done. nullptr
  // when the simulator is stopping.
  std::shared_ptr<Session> Adopt(platform::Socket socket, const std::string& service);
  void Release(const std::shared_ptr<Session>& session);
  void Record(std::size_t index, const char* data, std::size_t size);

  // Problems met with "mmem:data" blocks (cut short, malformed, not followed by a line
  // end, not writable), one text each, in order. A block with a problem leaves no
  // file on the drive. Defined with the command port.
  void RecordBlockError(const std::string& what);
  std::vector<std::string> BlockErrors() const;
  // Called with the local path of every file stored on the drive (by a block or by
  // STOR), once it is complete. Under the faults "drop-file" and "short-file" the
  // first such file (the first non-empty one for "short-file") is silently deleted or
  // cut one byte short, as a failing flash drive might. Defined with the command port.
  void SpoilStoredFile(const std::string& local);
  // Ends a session's connection with a reset (RST) rather than an orderly close.
  void AbortConnection(Session& session);
  // Stops listening on the command port: later connections are refused, the open
  // ones go on. Defined with the command port.
  void StopListeningForCommands();

 private:
  void AcceptLoop(platform::Socket* listener, const std::string& service,
                  void (*serve)(Session&));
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
  std::vector<std::shared_ptr<Session>> sessions_;  // open connections
  std::condition_variable idle_;  // signalled when a connection's thread ends
  int activeWorkers_ = 0;

  friend class Session;
};

// The protocol handlers, one call per connection.
void ServeCommandConnection(Session& session);  // command_port.cpp
void ServeFtpConnection(Session& session);      // ftp_server.cpp

}  // namespace sim
