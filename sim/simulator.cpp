#include "sim/simulator.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "instrument/ports.h"
#include "platform/thread.h"
#include "sim/drive_path.h"

namespace sim {

const std::vector<FaultInfo>& DriveFaults() {
  static const std::vector<FaultInfo> faults = {
      {"case-blind", "the drive does not tell upper from lower case in names (ASCII letters): "
                     "a path finds an entry that differs from it in case only"},
  };
  return faults;
}

std::vector<FaultInfo> KnownFaults() {
  std::vector<FaultInfo> all = CommandPortFaults();
  const auto& ftp = FtpFaults();
  all.insert(all.end(), ftp.begin(), ftp.end());
  const auto& drive = DriveFaults();
  all.insert(all.end(), drive.begin(), drive.end());
  return all;
}

namespace {

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// `local` (below the drive folder `drive`) with each part after the drive folder
// replaced by the entry of its folder that differs from it in case only, where the
// part itself does not exist and such an entry does.
std::string CaseBlindPath(const std::string& drive, const std::string& local) {
  namespace fs = std::filesystem;
  std::string found = drive;
  std::size_t pos = drive.size();
  while (pos < local.size()) {
    const std::size_t next = local.find('/', pos + 1);
    const std::string part =
        local.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
    std::error_code ec;
    std::string name = part;
    if (!fs::exists(fs::symlink_status(found + "/" + part, ec))) {
      for (const auto& entry : fs::directory_iterator(found, ec)) {
        const std::string candidate = entry.path().filename().string();
        if (SameNameIgnoringCase(candidate, part)) {
          name = candidate;
          break;
        }
      }
    }
    found += "/" + name;
    if (next == std::string::npos) break;
    pos = next;
  }
  return found;
}

}  // namespace

long Session::Read(void* buffer, std::size_t size) {
  for (;;) {
    if (sim_.stopping_.load()) return -1;
    long n = socket_.Receive(buffer, size);
    if (n > 0) {
      sim_.Record(index_, static_cast<const char*>(buffer), static_cast<std::size_t>(n));
      return n;
    }
    if (n == 0) {
      sim_.RecordEnd(index_, ConnectionEnd::kOrderly);
      return 0;
    }
    // An idle peer is no failure: the instrument waits for its next command as long
    // as it runs.
    const int error = platform::LastSocketError();
    if (error == platform::kWsaEtimedout) continue;
    sim_.RecordEnd(index_, error == platform::kWsaEconnreset ? ConnectionEnd::kReset
                                                             : ConnectionEnd::kFailed);
    return -1;
  }
}

bool Session::Write(const std::string& text) { return socket_.SendAll(text); }

void Simulator::DelayAnswer() const {
  // In slices, so that a long delay does not hold Stop.
  constexpr std::chrono::milliseconds kSlice{20};
  for (auto left = options_.answerDelay; left.count() > 0 && !Stopping(); left -= kSlice)
    std::this_thread::sleep_for(std::min(left, kSlice));
}

void Session::Abort() {
  // Under the lock, like Release, so that Stop never shuts down a socket being closed.
  std::lock_guard<std::mutex> lock(sim_.mutex_);
  socket_.Abort();
}

bool Session::PeerAddress(std::uint32_t& address) const {
  std::uint16_t port = 0;
  return socket_.PeerAddress(address, port);
}

namespace {

// The FTP data connection as the handler sees it: a session of its own, let go of
// when the handler is done with it.
class DataLink : public Link {
 public:
  DataLink(Simulator& sim, std::shared_ptr<Session> session)
      : sim_(sim), session_(std::move(session)) {}
  ~DataLink() override { sim_.Release(session_); }
  DataLink(const DataLink&) = delete;
  DataLink& operator=(const DataLink&) = delete;
  long Read(void* buffer, std::size_t size) override { return session_->Read(buffer, size); }
  bool Write(const std::string& text) override { return session_->Write(text); }
  void Abort() override { session_->Abort(); }
  bool PeerAddress(std::uint32_t& address) const override {
    return session_->PeerAddress(address);
  }
  std::unique_ptr<Link> OpenData(const std::string&, std::uint16_t) override { return nullptr; }

 private:
  Simulator& sim_;
  std::shared_ptr<Session> session_;
};

}  // namespace

std::unique_ptr<Link> Session::OpenData(const std::string& host, std::uint16_t port) {
  // The data connection leaves from the instrument's own address, as a server with
  // one network interface does: the client takes data only from its control peer.
  platform::Socket socket;
  if (!socket.Bind(sim_.options().address, 0) || !socket.Connect(host, port)) return nullptr;
  auto data = sim_.Adopt(std::move(socket), "ftp-data");
  if (!data) return nullptr;
  return std::make_unique<DataLink>(sim_, std::move(data));
}

bool ReadLine(Link& link, std::string& line) {
  line.clear();
  char c;
  while (link.Read(&c, 1) == 1) {
    if (c == '\n') return true;
    if (line.size() == kMaxCommandLine) return false;
    line.push_back(c);
  }
  return false;
}

Simulator::Simulator(Options options) : options_(std::move(options)) {
  // Temporary names start at a random number, so two simulators that share a drive
  // folder do not pick the same one.
  std::random_device random;
  temporarySerial_ = (static_cast<unsigned long long>(random()) << 32) | random();
}

Simulator::~Simulator() { Stop(); }

bool Simulator::Start(std::string& error) {
  if (running_.load()) return true;
  stopping_ = false;
  // A QV450's drive always holds SYSTEM, the folder its system files (the package's
  // MainFrame) go to; an upgrade makes sure of the folders below it, not of it.
  std::error_code ec;
  const std::filesystem::path system = std::filesystem::path(options_.drive) / kSystemFolder;
  if (options_.systemFolder && !std::filesystem::is_directory(system, ec) &&
      !std::filesystem::create_directory(system, ec)) {
    error = "cannot make the folder " + system.string() + " (" + ec.message() + ")";
    return false;
  }
  struct Port {
    platform::Socket* listener;
    std::uint16_t port;
  };
  for (Port p : {Port{&commandListener_, kCommandPort}, Port{&ftpListener_, kFtpControlPort}}) {
    if (p.port == kCommandPort && HasFault("refuse")) continue;
    if (p.port == kFtpControlPort && HasFault("ftp-refuse")) continue;
    if (!p.listener->Bind(options_.address, p.port) || !p.listener->Listen(16)) {
      error = "cannot listen on " + options_.address + ":" + std::to_string(p.port) +
              " (socket error " + std::to_string(platform::LastSocketError()) + ")";
      commandListener_.Close();
      ftpListener_.Close();
      return false;
    }
  }
  running_ = true;
  if (commandListener_.IsOpen())
    acceptors_.emplace_back(&Simulator::AcceptLoop, this, &commandListener_, "command",
                            &ServeCommandConnection);
  if (ftpListener_.IsOpen())
    acceptors_.emplace_back(&Simulator::AcceptLoop, this, &ftpListener_, "ftp",
                            &ServeFtpConnection);
  return true;
}

void Simulator::AcceptLoop(platform::Socket* listener, const std::string& service,
                           void (*serve)(Simulator&, Link&)) {
  while (!stopping_.load()) {
    platform::Socket connection;
    if (!listener->Accept(connection, &stopping_)) {
      // A time-out or the stop; any other failure (no descriptor left, say) would
      // repeat at once, so give the system a moment before trying again.
      if (platform::LastSocketError() != platform::kWsaEtimedout) platform::SleepMs(10);
      continue;
    }
    auto session = Adopt(std::move(connection), service);
    if (!session) continue;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++activeWorkers_;
    }
    auto finished = [this, session] {
      Release(session);
      std::lock_guard<std::mutex> lock(mutex_);
      if (--activeWorkers_ == 0) idle_.notify_all();
    };
    // No thread for the connection (the system is out of them): it is closed unserved.
    if (!platform::StartDetachedThread([this, session, serve, finished] {
          serve(*this, *session);
          finished();
        }))
      finished();
  }
}

std::shared_ptr<Session> Simulator::Adopt(platform::Socket socket, const std::string& service) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_.load()) return nullptr;
  // Replies are short and each one waits for the client's next command: sent at once,
  // not held back until the client has acknowledged the previous one.
  socket.SetNoDelay(true);
  std::size_t index = Session::kNoEntry;
  if (options_.keepTranscript) {
    transcript_.push_back(Connection{service, {}, 0, ConnectionEnd::kOpen});
    index = transcript_.size() - 1;
  }
  auto session = std::make_shared<Session>(*this, std::move(socket), service, index);
  sessions_.push_back(session);
  return session;
}

void Simulator::Release(const std::shared_ptr<Session>& session) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Closing happens here, under the lock, so that Stop never shuts down a socket
  // that is being closed.
  session->socket().Close();
  std::erase(sessions_, session);
}

void Simulator::Stop() {
  if (!running_.exchange(false)) return;
  stopping_ = true;
  for (auto& t : acceptors_) t.join();
  acceptors_.clear();
  commandListener_.Close();
  ftpListener_.Close();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    for (auto& s : sessions_) s->socket().Shutdown();
    idle_.wait(lock, [this] { return activeWorkers_ == 0; });
    sessions_.clear();
  }
  WriteTranscriptFile();
}

const char* ConnectionEndName(ConnectionEnd end) {
  switch (end) {
    case ConnectionEnd::kOrderly: return "orderly";
    case ConnectionEnd::kReset: return "reset";
    case ConnectionEnd::kFailed: return "failed";
    default: return "open";
  }
}

void Simulator::RecordEnd(std::size_t index, ConnectionEnd end) {
  if (index == Session::kNoEntry) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (transcript_[index].end == ConnectionEnd::kOpen) transcript_[index].end = end;
}

void Simulator::Record(std::size_t index, const char* data, std::size_t size) {
  if (index == Session::kNoEntry) return;
  std::lock_guard<std::mutex> lock(mutex_);
  transcript_[index].receivedBytes += size;
  std::string& received = transcript_[index].received;
  if (received.size() >= options_.recordLimit) return;
  received.append(data, std::min(size, options_.recordLimit - received.size()));
}

std::vector<Connection> Simulator::Transcript() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return transcript_;
}

std::string Simulator::Received(const std::string& service) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string all;
  for (const auto& c : transcript_)
    if (c.service == service) all += c.received;
  return all;
}

int Simulator::OpenConnections(const std::string& service) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int open = 0;
  for (const auto& session : sessions_)
    if (session->service() == service) ++open;
  return open;
}

bool Simulator::SendsWithoutDelay(const std::string& service) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& session : sessions_)
    if (session->service() == service && !session->socket().NoDelay()) return false;
  return true;
}

std::string Simulator::DrivePath(const std::string& instrumentPath) const {
  const auto normalised = NormalisePath(instrumentPath);
  if (!normalised) return std::string();
  const std::string local = LocalPath(options_.drive, *normalised);
  return HasFault("case-blind") ? CaseBlindPath(options_.drive, local) : local;
}

std::string Simulator::TemporaryPathIn(const std::string& localFolder) {
  std::lock_guard<std::mutex> lock(mutex_);
  return TemporaryPath(localFolder, ++temporarySerial_);
}

void Simulator::WriteTranscriptFile() const {
  if (options_.transcriptFile.empty()) return;
  std::ofstream out(options_.transcriptFile, std::ios::binary | std::ios::trunc);
  for (const auto& c : Transcript()) {
    out << "=== " << c.service << " (" << c.received.size() << " bytes)\n";
    out << c.received << "\n";
  }
}

}  // namespace sim
