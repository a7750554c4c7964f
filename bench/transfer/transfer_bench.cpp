// Sends one large file (256 MiB unless --size_mib says otherwise) to a simulated
// instrument on loopback through each transfer path, and the same bytes over a plain
// TCP connection to a sink, twice: once a sink that discards them (the network's
// limit) and once a sink that stores them as the simulator does (the limit of a
// receiver that writes a file on this machine):
//   plain      : the file read in 32 KiB chunks and sent on one connection; timed
//                until the sink has received the last byte
//   plain_file : the same, the sink writing each connection into a file of the
//                simulator's drive folder, under a temporary name renamed at its end
//   ftp    : CFtpComm::StoreFile on a logged-in control connection (STOR, active data
//            connection to port 20, completion reply)
//   block  : CTCPComm::WriteFile ("mmem:data" block on its own connection); timed
//            until the simulator has stored the file
// Counters: MiB/s (wall clock), vs_plain and vs_plain_file (throughput / that plain
// path's throughput in this run),
// peak_rss_MiB (highest resident set of this process during the benchmark) and
// rss_growth_MiB (that peak minus the resident set at its start).
//
// The simulator runs as a separate process (bin/qv450-sim beside this program, with
// its transcript limited to the first 64 KiB of each connection), so its memory is not
// counted; it writes each file to its drive folder below the system's temporary
// folder. Each sink is a thread of this process that reads into one 64 KiB buffer.
//
// Needs root (or CAP_NET_BIND_SERVICE) for ports 20 and 21. Run it alone: the FTP
// path listens on the PC's port 20.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ftp/ftp_comm.h"
#include "instrument/tcp_comm.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "platform/thread.h"

namespace fs = std::filesystem;

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

std::uint64_t g_fileSize = 256ull * 1024 * 1024;
std::string g_localFile;
std::string g_address;
std::string g_drive;  // the simulator's drive folder
double g_plainBytesPerSecond = 0;
double g_plainFileBytesPerSecond = 0;

// A TCP sink on the simulator's address: accepts connections one after the other
// and reads each to its end, into `store` when one is given (written under a
// temporary name and renamed once the connection has ended, as the simulator stores
// a file), otherwise nowhere.
class Sink {
 public:
  explicit Sink(std::string store = "") : store_(std::move(store)) {}
  bool Start(const std::string& address) {
    if (!listener_.Bind(address, 0) || !listener_.Listen(4)) return false;
    std::uint32_t ip = 0;
    if (!listener_.LocalAddress(ip, port_)) return false;
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  ~Sink() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::uint16_t port() const { return port_; }
  // Bytes of all connections that have ended.
  std::uint64_t Finished() const { return finished_.load(); }

 private:
  void Run() {
    std::vector<char> buffer(64 * 1024);
    while (!stop_.load()) {
      platform::Socket connection;
      if (!listener_.Accept(connection, &stop_)) continue;
      std::uint64_t total = 0;
      std::ofstream out;
      if (!store_.empty()) out.open(store_ + ".part", std::ios::binary | std::ios::trunc);
      for (;;) {
        long n = connection.Receive(buffer.data(), buffer.size());
        if (n <= 0) break;
        if (out.is_open()) out.write(buffer.data(), n);
        total += static_cast<std::uint64_t>(n);
      }
      if (out.is_open()) {
        out.close();
        std::error_code ec;
        fs::rename(store_ + ".part", store_, ec);
      }
      finished_ += total;
    }
  }
  const std::string store_;
  platform::Socket listener_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> finished_{0};
  std::thread thread_;
};

Sink* g_sink = nullptr;       // discards
Sink* g_fileSink = nullptr;   // stores into the drive folder

// Memory and throughput counters around the timed loop of one benchmark.
class Measure {
 public:
  Measure() {
    platform::ResetPeakResidentSet();
    base_ = platform::ResidentSetBytes();
    start_ = std::chrono::steady_clock::now();
  }
  // Sets the counters; returns the wall-clock throughput in bytes per second.
  double Finish(benchmark::State& state) {
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    double bytes = static_cast<double>(g_fileSize) * static_cast<double>(state.iterations());
    double rate = bytes / seconds;
    std::uint64_t peak = platform::PeakResidentSetBytes();
    state.counters["MiB/s"] = rate / kMiB;
    state.counters["peak_rss_MiB"] = static_cast<double>(peak) / kMiB;
    state.counters["rss_growth_MiB"] =
        static_cast<double>(peak > base_ ? peak - base_ : 0) / kMiB;
    if (g_plainBytesPerSecond > 0) state.counters["vs_plain"] = rate / g_plainBytesPerSecond;
    if (g_plainFileBytesPerSecond > 0)
      state.counters["vs_plain_file"] = rate / g_plainFileBytesPerSecond;
    return rate;
  }

 private:
  std::uint64_t base_ = 0;
  std::chrono::steady_clock::time_point start_;
};

// The file sent on one plain connection to `sink`; returns the throughput.
double SendPlain(benchmark::State& state, Sink& sink) {
  std::vector<char> buffer(kFtpChunkSize);
  Measure measure;
  for (auto _ : state) {
    std::uint64_t before = sink.Finished();
    platform::InputFile file;
    platform::Socket socket;
    if (!file.Open(g_localFile) || !socket.Connect(g_address, sink.port())) {
      state.SkipWithError("cannot open the file or connect to the sink");
      return 0;
    }
    long n;
    while ((n = file.Read(buffer.data(), buffer.size())) > 0) {
      if (!socket.SendAll(buffer.data(), static_cast<std::size_t>(n))) {
        state.SkipWithError("send failed");
        return 0;
      }
    }
    socket.Close();
    while (sink.Finished() < before + g_fileSize) platform::SleepMs(1);
  }
  return measure.Finish(state);
}

void BM_PlainTcp(benchmark::State& state) { g_plainBytesPerSecond = SendPlain(state, *g_sink); }

void BM_PlainTcpToFile(benchmark::State& state) {
  g_plainFileBytesPerSecond = SendPlain(state, *g_fileSink);
}

void BM_FtpStoreFile(benchmark::State& state) {
  CFtpComm ftp;
  if (!ftp.Connect(g_address.c_str()) || !ftp.SetBinaryType() || !ftp.ChangeDirectory("/F0:")) {
    state.SkipWithError("FTP login failed");
    return;
  }
  Measure measure;
  for (auto _ : state) {
    if (!ftp.StoreFile(g_localFile.c_str(), "/F0:/bench_ftp.bin")) {
      state.SkipWithError("StoreFile failed");
      return;
    }
  }
  measure.Finish(state);
  ftp.Quit();
}

void BM_BlockWriteFile(benchmark::State& state) {
  CTCPComm tcp;
  // Sets the instrument address for the block worker; the transfer itself runs on a
  // connection of its own, with the command connection closed as during an upgrade.
  if (!tcp.Connect(g_address)) {
    state.SkipWithError("command connection failed");
    return;
  }
  tcp.Disconnect();
  // Timed like the other paths, until the receiver has all of it: WriteFile returns
  // once the worker has closed its connection, the simulator stores the file when it
  // has read the block to its line end.
  const std::string stored = g_drive + "/bench_block.bin";
  Measure measure;
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove(stored, ec);
    state.ResumeTiming();
    if (tcp.WriteFile(g_localFile.c_str(), "/F0:/bench_block.bin") != 1) {
      state.SkipWithError("WriteFile failed");
      return;
    }
    std::uint64_t size = 0;
    while (!platform::FileSize(stored, size) || size != g_fileSize) platform::SleepMs(1);
  }
  measure.Finish(state);
}

bool WaitForPort(const std::string& address, std::uint16_t port) {
  for (int i = 0; i < 250; ++i) {
    platform::Socket probe;
    if (probe.Connect(address, port)) return true;
    platform::SleepMs(20);
  }
  return false;
}

void WriteTestFile(const std::string& path, std::uint64_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<char> block(1 << 20);
  std::uint32_t x = 12345;
  for (auto& b : block) {
    x = x * 1103515245u + 12345u;
    b = static_cast<char>(x >> 24);
  }
  for (std::uint64_t left = size; left > 0;) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    out.write(block.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Our own option, before Google Benchmark reads the rest.
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--size_mib=", 0) == 0)
      g_fileSize = std::stoull(arg.substr(11)) * 1024 * 1024;
    else
      rest.push_back(argv[i]);
  }
  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());

  // A folder and a loopback address of this run's own.
  const unsigned tag = std::random_device{}() % 62500;
  fs::path folder = fs::temp_directory_path() / ("qv-transfer-bench-" + std::to_string(tag));
  fs::create_directories(folder / "drive");
  g_localFile = (folder / "payload.bin").string();
  g_drive = (folder / "drive").string();
  WriteTestFile(g_localFile, g_fileSize);
  g_address = "127." + std::to_string(tag / 250 + 2) + "." + std::to_string(tag % 250 + 2) + ".1";

  std::string simulator =
      (fs::path(platform::ExecutablePath()).parent_path() / "qv450-sim").string();
  platform::ChildProcess sim;
  int status = 1;
  Sink sink;
  Sink fileSink(g_drive + "/bench_plain.bin");
  // The simulator keeps only the start of each connection in its transcript: copying
  // every byte into memory would bound the figures by the simulator, not the sender.
  if (!sim.Start(simulator, {"--address", g_address, "--drive", (folder / "drive").string(),
                             "--record-limit", "65536"}) ||
      !WaitForPort(g_address, kFtpControlPort) || !sink.Start(g_address) ||
      !fileSink.Start(g_address)) {
    std::cerr << "transfer_bench: cannot start " << simulator << " on " << g_address
              << " or the sink\n";
  } else {
    g_sink = &sink;
    g_fileSink = &fileSink;
    std::cout << "file: " << g_fileSize / (1024 * 1024) << " MiB; simulator process on "
              << g_address << "\n";
    // Plain first: the others are compared with it.
    benchmark::RegisterBenchmark("transfer/plain_tcp", BM_PlainTcp)
        ->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("transfer/plain_tcp_to_file", BM_PlainTcpToFile)
        ->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("transfer/ftp_store_file", BM_FtpStoreFile)
        ->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("transfer/block_write_file", BM_BlockWriteFile)
        ->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    status = 0;
  }
  benchmark::Shutdown();
  sim.Stop();
  std::error_code ec;
  fs::remove_all(folder, ec);
  return status;
}
