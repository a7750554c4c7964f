#include "sim/simulator.h"

#include <algorithm>
#include <fstream>

#include "instrument/tcp_comm.h"
#include "platform/thread.h"

namespace sim {

std::vector<FaultInfo> KnownFaults() {
  std::vector<FaultInfo> all = CommandPortFaults();
  const auto& ftp = FtpFaults();
  all.insert(all.end(), ftp.begin(), ftp.end());
  return all;
}

long Session::Read(void* buffer, std::size_t size) {
  for (;;) {
    if (sim_.stopping_.load()) return 0;
    long n = socket_.Receive(buffer, size);
    if (n > 0) {
      sim_.Record(index_, static_cast<const char*>(buffer), static_cast<std::size_t>(n));
      return n;
    }
    if (n == 0) return 0;
    // An idle peer is no failure: the instrument waits for its next command as long
    // as it runs.
    if (platform::LastSocketError() != platform::kWsaEtimedout) return 0;
  }
}

bool Session::ReadLine(std::string& line) {
  line.clear();
  char c;
  while (Read(&c, 1) == 1) {
    if (c == '\n') return true;
    line.push_back(c);
  }
  return false;
}

bool Session::Write(const std::string& text) { return socket_.SendAll(text); }

Simulator::Simulator(Options options) : options_(std::move(options)) {}

Simulator::~Simulator() { Stop(); }

bool Simulator::Start(std::string& error) {
  if (running_.load()) return true;
  stopping_ = false;
  struct Port {
    platform::Socket* listener;
    std::uint16_t port;
  };
  for (Port p : {Port{&commandListener_, kCommandPort}, Port{&ftpListener_, 21}}) {
    if (p.port == kCommandPort && HasFault("refuse")) continue;
    if (p.port == 21 && HasFault("ftp-refuse")) continue;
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
                           void (*serve)(Session&)) {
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
    std::thread([this, session, serve] {
      serve(*session);
      Release(session);
      std::lock_guard<std::mutex> lock(mutex_);
      if (--activeWorkers_ == 0) idle_.notify_all();
    }).detach();
  }
}

std::shared_ptr<Session> Simulator::Adopt(platform::Socket socket, const std::string& service) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_.load()) return nullptr;
  transcript_.push_back(Connection{service, {}});
  auto session = std::make_shared<Session>(*this, std::move(socket), transcript_.size() - 1);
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

void Simulator::Record(std::size_t index, const char* data, std::size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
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
    if (transcript_[session->index()].service == service) ++open;
  return open;
}

std::string Simulator::DrivePath(const std::string& instrumentPath) const {
  static const std::string kDrive = "/F0:";
  if (instrumentPath.compare(0, kDrive.size(), kDrive) != 0) return {};
  std::string rest = instrumentPath.substr(kDrive.size());
  if (!rest.empty() && rest[0] != '/') return {};
  std::string local = options_.drive;
  std::size_t pos = 0;
  while (pos < rest.size()) {
    std::size_t next = rest.find('/', pos + 1);
    std::string part = rest.substr(pos + 1, next == std::string::npos ? std::string::npos
                                                                       : next - pos - 1);
    if (part == "..") return {};
    if (!part.empty() && part != ".") local += "/" + part;
    if (next == std::string::npos) break;
    pos = next;
  }
  return local;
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
