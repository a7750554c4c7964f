#include "tests/support/sim_fixture.h"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testing_support {

namespace {
unsigned ProcessId() {
#ifdef _WIN32
  return static_cast<unsigned>(::_getpid());
#else
  return static_cast<unsigned>(::getpid());
#endif
}
}  // namespace

TempDir::TempDir() {
#ifdef _WIN32
  // No mkdtemp: a name of this process's own, made unique by create_directory.
  static std::atomic<unsigned> counter{0};
  std::minstd_rand gen(ProcessId());
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    fs::path candidate = fs::temp_directory_path() /
                         ("qvtest-" + std::to_string(ProcessId()) + "-" +
                          std::to_string(counter++) + "-" + std::to_string(gen() % 100000));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) path_ = candidate.string();
  }
  if (path_.empty()) throw std::runtime_error("no temporary folder could be made");
#else
  std::string tmpl = (fs::temp_directory_path() / "qvtest-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
#endif
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

// Relative names are UTF-8 as everywhere in the programs; on Windows a path made
// from a plain string would take them for the ANSI code page.
static fs::path Utf8Path(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

static std::string Utf8Text(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string TempDir::Write(const std::string& relative, const std::string& content) const {
  fs::path p = Utf8Path(path_) / Utf8Path(relative);
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
  return Utf8Text(p);
}

std::string TempDir::MakeDir(const std::string& relative) const {
  fs::path p = Utf8Path(path_) / Utf8Path(relative);
  fs::create_directories(p);
  return Utf8Text(p);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string PatternBytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  std::minstd_rand gen(seed);
  for (auto& b : bytes) b = static_cast<char>(gen() & 0xFF);
  return bytes;
}

namespace {
// Candidate loopback addresses for this process: spread by process id, stepped by
// a per-process counter, never 127.0.0.1 and never a .0 or .255 host part.
std::string NextCandidate() {
  static std::atomic<unsigned> counter{0};
  unsigned n = (ProcessId() * 97u + counter++ * 7919u) % (250u * 250u * 250u);
  unsigned a = n / 62500u, b = (n / 250u) % 250u, c = n % 250u;
  std::ostringstream s;
  s << "127." << (a + 2) << "." << (b + 2) << "." << (c + 2);
  return s.str();
}
}  // namespace

SimInstrument::SimInstrument(sim::Options options) {
  options.drive = drive_.path();
  options.keepTranscript = true;  // tests compare the wire bytes
  std::string error;
  for (int attempt = 0; attempt < 50; ++attempt) {
    address_ = NextCandidate();
    options.address = address_;
    sim_ = std::make_unique<sim::Simulator>(options);
    if (sim_->Start(error)) return;
  }
  throw std::runtime_error("no simulator could start: " + error);
}

SimInstrument::~SimInstrument() { sim_->Stop(); }

std::string UnusedLoopbackAddress() { return NextCandidate(); }

}  // namespace testing_support
