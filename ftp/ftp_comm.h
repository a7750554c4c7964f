// The upgrade tool's own small FTP client: one control connection to the
// instrument's FTP server (port 21), login with the built-in account, image type,
// change of directory, and active-mode upload of one file at a time (the server
// connects back to our data port 20).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "instrument/failure.h"
#include "instrument/file_chunks.h"
#include "instrument/ports.h"
#include "instrument/tcp_comm.h"
#include "platform/line_channel.h"
#include "platform/socket.h"
#include "runlog/wire_trace.h"

// The upload worker reads and sends the file in chunks of this size.
inline constexpr std::size_t kFtpChunkSize = kFileChunkSize;

// The protocol's pure parts, apart from the socket.
namespace ftp {

// The line without its leading white space (blank, tab, CR, LF, VT, FF).
std::string StripLeadingBlanks(const std::string& line);
// A reply is negative when its first non-blank character is "4" or "5"; everything
// else (1xx, 2xx, 3xx, an empty line, text without a code) counts as positive. Only
// that one character is judged.
bool IsNegativeReply(const std::string& line);
// The data-port announcement "PORT h1,h2,h3,h4,p1,p2" for an IPv4 address in host
// byte order (first dotted part in the top byte) and a port.
std::string PortCommand(std::uint32_t address, unsigned port);
// A reply may span several lines (RFC 959): its first line carries the three-digit
// code and a hyphen ("220-Welcome"), and the reply goes on up to the line that starts
// with the same code and a blank ("220 Ready."); the lines in between are free text.
// The code of a first line that opens such a reply (leading blanks allowed, as for
// judging), or "" for a reply of one line.
std::string MultiLineReplyCode(const std::string& firstLine);
// True when `line` closes the multi-line reply opened with `code`: the code at the
// start of the line, then a blank or nothing.
bool EndsMultiLineReply(const std::string& code, const std::string& line);

// How long a client waits for the server's reply to a transfer that failed on the
// PC's side of the data connection (see CFtpComm::ReportFailedTransfer).
inline constexpr std::chrono::milliseconds kPendingReplyBound{5000};

// The PC's data port as a client is told it: the instrument's own 20, another fixed
// port, or kAnyDataPort, a free port the system chooses for each transfer.
// See docs/decisions/0007-ftp-data-port.md.
inline constexpr unsigned kAnyDataPort = 0;
// "any", or a port number 1-65535 in decimal; nothing for any other text.
std::optional<unsigned> ParseFtpDataPort(const std::string& text);

// The systems the data port's advice is worded for.
enum class DataPortSystem { kPosix, kWindows };
// Why the client could not listen on the PC's data port `port`, and what the
// engineer can do about it, as the paragraph that follows "Error: cannot create
// socket"; "" when the error code (a Windows Sockets code, as LastSocketError gives)
// says nothing more useful than the line itself. On Linux a port below 1024 needs
// root or the capability CAP_NET_BIND_SERVICE (`programPath` is named in the setcap
// command); on Windows the port is held by another program. Both name the command
// line's way around a fixed port.
std::string DataPortBindAdvice(int errorCode, DataPortSystem system,
                               const std::string& programPath, unsigned port = 20);
// The paragraph that follows a server's permanent (5xx) refusal of a PORT that names
// a port below 1024: a standard FTP server connects only to unprivileged ports.
std::string DataPortRefusedAdvice();
// The paragraph that follows "Error: cannot Accept" when the instrument never opened
// its data connection to `port` within `boundMs`: most often a firewall on the PC
// holds it back.
std::string DataConnectionTimeoutAdvice(long long boundMs, unsigned port = 20);

// The two ends of an active-mode data connection, shared by every transfer that has
// the server connect to the PC (an upload, a read-back).
//
// Listens on `address` (the local address of the control connection, the one PORT
// names), port `port` (kAnyDataPort: one the system chooses), backlog 5, with the
// reset on close armed so that it passes to the accepted connection. "" on success,
// else the text the user is told ("Error: cannot create socket" with its advice, or
// "Error: cannot listen"); the listener is closed then.
std::string OpenDataListener(const std::string& address, unsigned port,
                             platform::Socket& listener);
// Accepts the data connection of `instrument` (host byte order) on `listener`, within
// the listener's accept bound; a connection from any other host is reset and the wait
// goes on. Gives up early once *cancel is set. "" on success (the connection keeps its
// reset on close armed), else the text the user is told ("Error: cannot Accept", with the
// advice that names the port when the bound ran out).
std::string AcceptFromInstrument(platform::Socket& listener, std::uint32_t instrument,
                                 const std::atomic<bool>* cancel, platform::Socket& data);

}  // namespace ftp

class CFtpComm {
 public:
  CFtpComm();
  // Sends nothing; a socket still open is closed. A worker still reporting its
  // failure is left alone: it needs nothing from this object.
  virtual ~CFtpComm();
  CFtpComm(const CFtpComm&) = delete;
  CFtpComm& operator=(const CFtpComm&) = delete;

  bool Connect(const char* host);
  bool SetBinaryType();
  bool ChangeDirectory(const char* dir);
  bool Quit();  // always true
  bool StoreFile(const char* localPath, const char* remotePath);
  // Reads the file at `remotePath` back (PORT, then RETR over an active data
  // connection like STOR's), handing its bytes to `sink` as they arrive. When the
  // sink wants no more (kStopped), or `deadline` passes (kTooSlow), the PC ends the
  // data connection at once (a reset) and takes the final reply within
  // ftp::kPendingReplyBound. kNotBlock (with the reply in `answer`) when the server
  // refuses RETR; kSendFailed after a failure already reported (the data port, PORT,
  // the control connection); kBroken when the data connection failed or the
  // transfer's final reply is negative (`answer`). `length` and `received`: the bytes
  // that came. `inStep` false when a final reply did not come: the control
  // connection may still bring it, so it must not carry another command.
  ReadBackResult RetrieveFile(const std::string& remotePath, const ReadBackSink& sink,
                              ReadBackDeadline deadline = std::nullopt);

  // Outcome of the last StoreFile's worker: 0 running, 1 finished, -1 failed.
  int TransferState() const;

  // Where this client's failures go, its upload workers' included (on their own
  // threads); none when empty: the client then fails silently.
  void SetFailureReporter(instrument::FailureReporter report) { m_report = std::move(report); }
  // Where the lines of the control connection are traced; none when null.
  void SetTrace(std::shared_ptr<runlog::WireTrace> trace) { m_trace = std::move(trace); }
  // The PC's data port announced with PORT and listened on for every transfer: the
  // instrument's 20 unless the front end chose another (ftp::kAnyDataPort: a free
  // port for each transfer). Set before Connect.
  void SetDataPort(unsigned port) { m_dataPort = port; }
  // Whether the front end lets the engineer choose the data port (the terminal one's
  // --ftp-data-port): a server's permanent refusal of a PORT below 1024 then gets the
  // paragraph of DataPortRefusedAdvice. Off by default (the dialogs keep port 20).
  void SetDataPortChoosable(bool choosable) { m_dataPortChoosable = choosable; }
  // The wait bounds of this client's sockets (control connection, data port); its
  // run's. Unset: those of the thread's run, else the process default.
  void SetTimeouts(const platform::Timeouts& timeouts);
  // For tests: called on the upload worker's thread of a later StoreFile when its
  // failed upload has published -1, before the worker reports its failure, so that
  // a test can act in between (delete the client, as a front end may). Empty (the
  // default) for none; a worker keeps the hook it started with.
  void SetUploadFailureHook(std::function<void()> hook) { m_failureHook = std::move(hook); }

 private:
  struct UploadJob;  // what the worker of one StoreFile owns (shared with this object)
  // The upload worker: accepts the server's connection on the job's listener and
  // sends the job's file. It touches only the job, never the CFtpComm.
  static void StoreFileThread(std::shared_ptr<UploadJob> job);
  // Tells the worker to give up, silently, and waits until it has let go of port 20.
  // The only way a worker is silenced: once StoreFile has returned, the worker's
  // result has been published, and a failure must still reach the user.
  static void CancelUpload(UploadJob& job, int repaintPeriodMs);

  bool SendCommand(std::string command);
  bool SendRaw(std::string text);
  bool ReadReply();
  // Reads one whole reply (every line of a multi-line one, joined by "\n"); false
  // after a socket failure, which it has reported.
  bool ReadReplyText(std::string& reply);
  // The same, complete by `deadline`; a socket failure is reported only when `report`.
  bool ReadReplyText(std::string& reply, platform::LineChannel::Clock::time_point deadline,
                     bool report);
  // Reads one line of a reply that must be complete by `deadline` and may still take
  // `budget` bytes (what the line takes is deducted).
  bool ReadLine(std::string& line, platform::LineChannel::Clock::time_point deadline,
                std::size_t& budget, bool report = true);
  // After the worker of `job` failed: reads the server's reply to the transfer and,
  // when the worker's send failed, reports the server's reason, else the socket error.
  // Always false.
  bool ReportFailedTransfer(UploadJob& job);
  void Fail(const instrument::Failure& failure) const;
  bool CheckReply(std::string line);
  bool SendPort(unsigned port);

  std::shared_ptr<UploadJob> m_job;
  unsigned m_dataPort = kFtpDataPort;
  bool m_dataPortChoosable = false;
  platform::Socket m_sockControl;
  platform::LineChannel m_lines{m_sockControl};  // the replies on m_sockControl
  std::string m_strHost;
  bool m_bLoggedIn = false;
  std::shared_ptr<runlog::WireTrace> m_trace;
  std::optional<platform::Timeouts> m_timeouts;
  std::function<void()> m_failureHook;
  instrument::FailureReporter m_report;
};

