// qvupgrade-cli's FTP path against a real FTP daemon (vsftpd, as Debian ships it),
// not only against the simulated instrument: a standard server forgets the data port
// after each transfer, refuses data ports below 1024, answers a failed write with its
// own reason and keeps what arrived of an aborted upload. The simulator serves the
// command port (identity, version, drive, folders, read-back) with its drive folder
// inside the daemon's root, so both see one drive; the daemon takes the files.
//
// The test process enters network and mount namespaces of its own: the daemon listens
// on a loopback address no other test sees, and the account it logs in with (the
// instrument's built-in user) lives in copies of /etc/passwd and /etc/shadow that are
// bound over the real ones in this mount namespace alone. Each daemon runs in a PID
// namespace of its own, so stopping it by its PID ends its session processes too.
// Needs root; skips only when vsftpd is not installed.
#include <crypt.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ftp/ftp_comm.h"
#include "platform/socket.h"
#include "sim/simulator.h"
#include "tests/app/cli_program.h"
#include "tests/support/test_helpers.h"
#include "upgrade/upgrade_text.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::CliChild;
using testing_support::CliRun;
using testing_support::PatternBytes;
using testing_support::ReadFile;
using testing_support::RunCli;
using testing_support::TempDir;
using testing_support::WaitUntil;

constexpr const char* kVsftpd = "/usr/sbin/vsftpd";
// The instrument's built-in FTP account, which the daemon must know.
constexpr const char* kUser = "bramel";
constexpr const char* kPassword = "vellori38";

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

// The namespaces and the account, made once for the whole process; "" on success,
// else what failed.
std::string EnterPrivateWorld(const std::string& etc) {
  if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) return Errno("unshare (the test needs root)");
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return Errno("making / private");
  // A new network namespace has only a loopback interface, and it is down.
  const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  ifreq lo{};
  std::strcpy(lo.ifr_name, "lo");
  const bool up = s >= 0 && ::ioctl(s, SIOCGIFFLAGS, &lo) == 0 &&
                  (lo.ifr_flags |= IFF_UP, ::ioctl(s, SIOCSIFFLAGS, &lo) == 0);
  if (s >= 0) ::close(s);
  if (!up) return Errno("bringing lo up");
  // The account: uid 0, so that the daemon may write into the folders the simulator
  // makes; a shell that /etc/shells lists, as the daemon's PAM stack wants.
  const char* hash = ::crypt(kPassword, "$6$qv450daemon$");
  if (hash == nullptr || hash[0] == '*') return "crypt failed";
  std::ofstream(etc + "/passwd", std::ios::app)
      << ReadFile("/etc/passwd") << kUser << ":x:0:0::/:/bin/sh\n";
  std::ofstream(etc + "/shadow", std::ios::app)
      << ReadFile("/etc/shadow") << kUser << ":" << hash << ":19000:0:99999:7:::\n";
  for (const char* file : {"passwd", "shadow"}) {
    const std::string copy = etc + "/" + file, real = std::string("/etc/") + file;
    if (::mount(copy.c_str(), real.c_str(), nullptr, MS_BIND, nullptr) != 0)
      return Errno("binding " + copy + " over " + real);
  }
  return "";
}

// True when a socket of this network namespace listens on address:port (IPv4).
bool Listening(const std::string& address, unsigned port) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (std::sscanf(address.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4) return false;
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "%02X%02X%02X%02X:%04X", d, c, b, a, port);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  while (std::getline(table, line)) {
    char local[64] = {}, remote[64] = {};
    unsigned state = 0, slot = 0;
    if (std::sscanf(line.c_str(), " %u: %63s %63s %X", &slot, local, remote, &state) == 4 &&
        wanted == std::string(local) && state == 0x0A)
      return true;
  }
  return false;
}

// The size of the file at `path`; 0 when there is none (yet).
std::uintmax_t SizeOf(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  return error ? 0 : size;
}

// True while some process has the file at `path` open (the daemon's session writing
// it), as the kernel lists the processes' open files.
bool HeldOpen(const std::string& path) {
  std::error_code error;
  for (const auto& process : fs::directory_iterator("/proc", error)) {
    std::error_code fdError;
    for (const auto& fd : fs::directory_iterator(process.path() / "fd", fdError)) {
      std::error_code statError;
      if (fs::equivalent(fd.path(), path, statError)) return true;
    }
  }
  return false;
}

std::string LastLine(const std::string& text) {
  std::string trimmed = text;
  while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
  const std::size_t start = trimmed.rfind('\n');
  return start == std::string::npos ? trimmed : trimmed.substr(start + 1);
}

// A vsftpd on `address`, its root `root` (the instrument's drive is root/F0:), in a
// PID namespace of its own; stopped by its PID when the object goes.
class Vsftpd {
 public:
  // `maxRate`: bytes per second the daemon takes a file with (0: as fast as it can).
  Vsftpd(const std::string& address, const std::string& root, const std::string& dir,
         long maxRate) {
    const std::string conf = dir + "/vsftpd.conf";
    std::ofstream(conf) << "listen=YES\nlisten_ipv6=NO\nlisten_address=" << address
                        << "\nbackground=NO\nanonymous_enable=NO\nlocal_enable=YES\n"
                           "write_enable=YES\nlocal_umask=022\nlocal_root="
                        << root
                        << "\nchroot_local_user=YES\nallow_writeable_chroot=YES\n"
                           "pam_service_name=vsftpd\nconnect_from_port_20=NO\n"
                           "seccomp_sandbox=NO\nxferlog_enable=NO\nlocal_max_rate="
                        << maxRate << "\n";
    // A shell is the namespace's first process, not the daemon: the first process
    // inherits every orphan, and the daemon, reaping a process it did not start (the
    // helper of a session whose parent ended first, as after an aborted upload), dies
    // of a null pointer. The shell waits for the daemon and reaps orphans meanwhile.
    std::vector<std::string> args = {"unshare", "--pid", "--fork", "--kill-child", "sh",
                                     "-c", "\"$0\" \"$1\"; exit $?", kVsftpd, conf};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, (dir + "/vsftpd.out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    if (posix_spawnp(&pid_, "unshare", &files, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
    // Ready once port 21 listens on the address, as the kernel lists it (a probe
    // connection would start a session of its own).
    ready_ = pid_ > 0 && WaitUntil([&] { return Listening(address, 21); });
  }
  ~Vsftpd() {
    if (pid_ <= 0) return;
    // unshare ignores SIGTERM while it waits for its child; killed, it takes the
    // daemon with it (--kill-child), and with the daemon its whole PID namespace.
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Vsftpd(const Vsftpd&) = delete;
  Vsftpd& operator=(const Vsftpd&) = delete;
  bool Ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

class FtpDaemonTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fs::exists(kVsftpd)) return;
    etc_ = new TempDir;
    worldError_ = EnterPrivateWorld(etc_->path());
  }

  void SetUp() override {
    if (!fs::exists(kVsftpd))
      GTEST_SKIP() << kVsftpd << " is not installed (scripts/setup.sh installs it)";
    ASSERT_EQ(worldError_, "");
  }

  // Starts the instrument on `address`: the simulator's command port with its drive
  // in root/F0: (nothing on its port 21), and vsftpd on port 21 with that root.
  // `maxRate` as for Vsftpd; `free`: the free bytes the instrument reports ("": the
  // simulator's own figure).
  void StartInstrument(const std::string& address, const std::string& root, long maxRate = 0,
                       const std::string& free = "") {
    address_ = address;
    drive_ = root + "/F0:";
    fs::create_directories(drive_);
    sim::Options options;
    options.address = address;
    options.drive = drive_;
    if (!free.empty()) options.free = free;
    options.systemFolder = true;
    options.faults = {"ftp-refuse"};
    sim_ = std::make_unique<sim::Simulator>(options);
    std::string error;
    ASSERT_TRUE(sim_->Start(error)) << error;
    daemon_ = std::make_unique<Vsftpd>(address, root, work_.path(), maxRate);
    ASSERT_TRUE(daemon_->Ready()) << ReadFile(work_.path() + "/vsftpd.out");
  }

  void TearDown() override {
    daemon_.reset();
    if (sim_) sim_->Stop();
  }

  std::string Args(const std::string& package) const {
    return "--ip " + address_ + " --transfer ftp --ftp-data-port any --modules all --package '" +
           package + "'";
  }
  std::vector<std::string> ArgList(const std::string& package) const {
    return {"--ip", address_, "--transfer", "ftp", "--ftp-data-port", "any",
            "--modules", "all", "--package", package};
  }

  static inline TempDir* etc_ = nullptr;  // lives as long as the bind mounts
  static inline std::string worldError_;
  TempDir work_;
  std::string address_, drive_;
  std::unique_ptr<sim::Simulator> sim_;
  std::unique_ptr<Vsftpd> daemon_;
};

// The package's files and where each lands on the drive: Target to /F0:, MainFrame
// to /F0:/SYSTEM.
struct PackageFile {
  std::string local;  // below the package folder
  std::string remote;  // below /F0:
  std::size_t size;
};

const std::vector<PackageFile> kPackage = {
    {"Target/KMR5/SIGNAL/GSM_BURST.SIG", "KMR5/SIGNAL/GSM_BURST.SIG", 40000},
    {"Target/KMR5/SIGNAL/EDGE_8PSK.SIG", "KMR5/SIGNAL/EDGE_8PSK.SIG", 70000},
    {"Target/KNR5/SIGNAL/CDMA_PILOT.SIG", "KNR5/SIGNAL/CDMA_PILOT.SIG", 30000},
    {"Target/LR5/SIGNAL/LTE_20MHZ.SIG", "LR5/SIGNAL/LTE_20MHZ.SIG", 50000},
    {"Target/KMR5/KMR5.CAL", "KMR5/KMR5.CAL", 2000},
    {"Target/FLEX/FLEX.CFG", "FLEX/FLEX.CFG", 7},
    {"Target/EMPTY.TXT", "EMPTY.TXT", 0},
    {"MainFrame/QV450.BIN", "SYSTEM/QV450.BIN", 1500000},
    {"MainFrame/BOOT.CFG", "SYSTEM/BOOT.CFG", 27},
    {"MainFrame/FONTS/SANS.FNT", "SYSTEM/FONTS/SANS.FNT", 20000},
};

// Several files in several folders, new folders among them, arrive byte for byte
// through a server that wants a PORT before every STOR, on a port the system chose
// (the daemon refuses port 20, which also needs a privilege the program need not
// have).
TEST_F(FtpDaemonTest, WholePackageArrivesByteForByteOnTheSystemsPort) {
  TempDir package, root;
  int seed = 1;
  for (const PackageFile& f : kPackage) package.Write(f.local, PatternBytes(f.size, seed++));
  StartInstrument("127.0.0.2", root.path());

  const CliRun run = RunCli(Args(package.path()));

  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  // The only box is the one that ends every upgrade.
  EXPECT_EQ(run.err, "Copy successfully completed !\n\nPlease reboot the QV.\n");
  for (const PackageFile& f : kPackage) {
    SCOPED_TRACE(f.remote);
    const std::string sent = ReadFile(package.path() + "/" + f.local);
    const std::string stored = ReadFile(drive_ + "/" + f.remote);
    EXPECT_EQ(stored.size(), f.size);
    EXPECT_TRUE(stored == sent);
  }
}

// The instrument's data port 20, which a standard server refuses at the first PORT:
// the box shows the server's words, then how the command line gets around it.
TEST_F(FtpDaemonTest, RefusedDataPortTwentyNamesTheSystemsPort) {
  TempDir package, root;
  package.Write("Target/SMALL.BIN", PatternBytes(1000, 3));
  StartInstrument("127.0.0.5", root.path());

  const CliRun run = RunCli("--ip " + address_ + " --transfer ftp --modules all --package '" +
                            package.path() + "'");

  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_EQ(run.err.rfind("Error : 5", 0), 0u) << run.err;
  EXPECT_NE(run.err.find("\n\n" + ftp::DataPortRefusedAdvice() + "\n"), std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(drive_ + "/SMALL.BIN"));
}

// A drive that fills up during a file: the daemon cannot write, resets the data
// connection and answers 451. The box shows the daemon's own reason, not the bare
// socket error of the send that failed.
TEST_F(FtpDaemonTest, FullDriveShowsTheServersReason) {
  TempDir package, root;
  package.Write("Target/SMALL.BIN", PatternBytes(1000, 3));
  package.Write("Target/HUGE.BIN", PatternBytes(8 * 1024 * 1024, 4));
  fs::create_directories(root.path() + "/F0:");
  // A drive of 1 MiB.
  ASSERT_EQ(::mount("tmpfs", (root.path() + "/F0:").c_str(), "tmpfs", 0, "size=1m"), 0)
      << Errno("tmpfs");
  StartInstrument("127.0.0.3", root.path());

  const CliRun run = RunCli(Args(package.path()));
  daemon_.reset();
  sim_->Stop();
  ::umount2((root.path() + "/F0:").c_str(), MNT_DETACH);

  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_NE(run.err.find("Error : 451 "), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("Connection reset by peer."), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("COPY FAILED at /F0:/HUGE.BIN"), std::string::npos) << run.out;
}

// Ctrl+C while a file is on its way to the daemon, which takes it slowly: the run says
// where it stopped, writes "interrupted" as its outcome and exits 130, and reports no
// success. The data connection was reset, yet a real server keeps what arrived under
// the file's final name: a beginning of the file, shorter than the whole, that only
// the run's own outcome tells apart. The next Copy replaces it.
TEST_F(FtpDaemonTest, InterruptedUploadIsReportedAndExits130) {
  TempDir package, root, logs;
  // At 2 MiB/s the file takes the daemon 16 s, far longer than the wait for its first
  // bytes; it is also far more than the socket buffers between the two hold, so the
  // client cannot have sent it all when the signal comes.
  const std::string content = PatternBytes(32u << 20, 5);
  package.Write("Target/BIG.BIN", content);
  StartInstrument("127.0.0.4", root.path(), 2L << 20, "100000000");
  const std::string stored = drive_ + "/BIG.BIN";
  const std::string log = logs.path() + "/run.log", json = logs.path() + "/run.json";
  std::vector<std::string> args = ArgList(package.path());
  args.insert(args.end(), {"--log", log, "--json", json});

  CliChild cli(args);
  ASSERT_TRUE(cli.Started());
  // Under way: the daemon has written the file's first bytes under its final name.
  bool ended = false;
  ASSERT_TRUE(WaitUntil([&] {
    ended = cli.Wait(1ms).ended;
    return ended || SizeOf(stored) >= (512u << 10);
  }));
  ASSERT_FALSE(ended) << "the run ended before the upload was under way\n"
                      << cli.Out() << cli.Err();
  cli.Signal(SIGINT);
  const CliChild::End end = cli.Wait(20s);
  ASSERT_TRUE(end.ended) << "still running 20 s after SIGINT\n" << cli.Out() << cli.Err();

  EXPECT_TRUE(end.exited) << "ended by signal " << end.signal;
  EXPECT_EQ(end.code, 130) << cli.Out() << cli.Err();
  // Said once, where it stopped; no socket-error box and no success box.
  EXPECT_EQ(LastLine(cli.Out()), upgrade::InterruptedLine("/F0:/BIG.BIN")) << cli.Out();
  EXPECT_EQ(cli.Err(), "");
  EXPECT_NE(LastLine(ReadFile(log)).find("Z run      interrupted after "), std::string::npos)
      << LastLine(ReadFile(log));
  EXPECT_NE(ReadFile(json).find("\"result\": \"interrupted\""), std::string::npos)
      << ReadFile(json);

  // What the daemon kept, once its session has let the file go: the beginning of the
  // file, not the whole (compared by size first: megabytes are too long to print).
  ASSERT_TRUE(WaitUntil([&] { return !HeldOpen(stored); }))
      << "the daemon still writes " << stored << " 20 s after the run ended";
  const std::string kept = ReadFile(stored);
  EXPECT_GE(kept.size(), 512u << 10);
  EXPECT_LT(kept.size(), content.size());
  EXPECT_TRUE(content.compare(0, kept.size(), kept) == 0) << "not the file's beginning";

  // The next Copy, right after, stores the file whole over the partial one.
  package.Write("Target/BIG.BIN", "the new file");
  const CliRun again = RunCli(Args(package.path()));
  EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
  const std::string now = ReadFile(stored);
  EXPECT_TRUE(now == "the new file") << "the drive holds " << now.size() << " bytes";
}

}  // namespace
