// qvupgrade-cli --check and --json: the check that writes nothing, the estimate of the
// copy, and the JSON document of runs, batches and checks, read back with a real JSON
// parser.
#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/cli_json.h"
#include "app/cli/cli_options.h"
#include "app/cli/run_results.h"
#include "tests/app/cli_program.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/test_helpers.h"
#include "upgrade/copy_forecast.h"

namespace {

using Json = nlohmann::ordered_json;
using testing_support::CliRun;
using testing_support::ReadFile;
using testing_support::RunCli;
using testing_support::SimInstrument;
using testing_support::TempDir;

const std::vector<std::string> kRunKeys = {
    "address", "identity", "version", "used",     "free", "files",     "bytes",  "seconds",
    "result",  "message",  "exit",    "verified", "sent", "unchanged", "changed"};

std::vector<std::string> Keys(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

std::vector<std::string> CheckKeys() {
  // A check writes nothing, so it verifies nothing.
  std::vector<std::string> keys(kRunKeys.begin(),
                                std::find(kRunKeys.begin(), kRunKeys.end(), "verified"));
  keys.push_back("estimate_seconds");
  keys.push_back("round_trip_ms");
  keys.push_back("unchanged");
  return keys;
}

// Whether `text` is a decimal figure with `decimals` digits after its point ("12.3").
bool IsFigure(const std::string& text, std::size_t decimals) {
  const std::size_t point = text.find('.');
  if (point == 0 || point == std::string::npos || text.size() - point - 1 != decimals)
    return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (i != point && (text[i] < '0' || text[i] > '9')) return false;
  return true;
}

// A check report with the figures of its estimate line, "Estimate:   S s (round trip
// R ms)", taken out: the report with that line as written here, and the two figures
// (negative when the report has no such line).
struct Estimate {
  std::string report;
  double seconds = -1.0;
  double roundTripMs = -1.0;
};
Estimate TakeEstimate(const std::string& report) {
  Estimate estimate{report};
  const std::string key = "Estimate:   ", middle = " s (round trip ", tail = " ms)";
  const std::size_t at = report.find(key);
  if (at == std::string::npos) return estimate;
  const std::size_t start = at + key.size(), end = report.find('\n', at);
  const std::string line = report.substr(start, end == std::string::npos ? end : end - start);
  const std::size_t m = line.find(middle);
  if (m == std::string::npos || line.size() < m + middle.size() + tail.size() ||
      line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
    return estimate;
  const std::string seconds = line.substr(0, m);
  const std::string roundTrip =
      line.substr(m + middle.size(), line.size() - tail.size() - m - middle.size());
  if (!IsFigure(seconds, 1) || !IsFigure(roundTrip, 1)) return estimate;
  estimate.seconds = std::stod(seconds);
  estimate.roundTripMs = std::stod(roundTrip);
  estimate.report = report.substr(0, start) + "S s (round trip R ms)" +
                    (end == std::string::npos ? std::string() : report.substr(end));
  return estimate;
}

// Whether the log holds the line of the check's query round trips: three figures in
// milliseconds to hundredths.
bool LogsQueryRoundTrips(const std::string& log) {
  const std::string key = "query round trips: ";
  const std::size_t at = log.find(key);
  if (at == std::string::npos) return false;
  const std::size_t end = log.find(" ms\n", at);
  if (end == std::string::npos) return false;
  const std::string figures = log.substr(at + key.size(), end - at - key.size());
  std::size_t count = 0, from = 0;
  for (;;) {
    const std::size_t comma = figures.find(", ", from);
    if (!IsFigure(figures.substr(from, comma == std::string::npos ? comma : comma - from), 2))
      return false;
    ++count;
    if (comma == std::string::npos) return count == 3;
    from = comma + 2;
  }
}

// ------------------------------------------------------------ the command line

TEST(CliCheckCommandLineTest, CheckAndJsonOptions) {
  struct Row {
    const char* name;
    std::vector<const char*> args;
    bool ok;
    bool check = false;
    std::optional<std::string> json{};
  } rows[] = {
      {"check", {"--ip", "10.0.0.7", "--check"}, true, true},
      {"json to a file", {"--json", "out.json", "--ip", "10.0.0.7"}, true, false, "out.json"},
      {"check of a batch to standard output",
       {"--check", "--ip", "10.0.0.7,10.0.0.8", "--json", "-"},
       true,
       true,
       "-"},
      {"json without a value", {"--ip", "10.0.0.7", "--json"}, false},
      {"json with an empty name", {"--ip", "10.0.0.7", "--json", ""}, false},
      {"check without an instrument", {"--check"}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string error;
    auto options = testing_support::ParseArguments(r.args, error);
    ASSERT_EQ(options.has_value(), r.ok) << error;
    if (!r.ok) continue;
    EXPECT_EQ(options->check, r.check);
    EXPECT_EQ(options->jsonFile, r.json);
  }
}

// ------------------------------------------------------------ pure functions

TEST(CliJsonTest, StringsAreEscapedAndAlwaysValidUtf8) {
  // `same`: the parser gives the text back (valid UTF-8); otherwise each stray byte
  // comes back as the Latin-1 character of its value.
  struct Row {
    const char* name;
    std::string text;
    std::string json;
    bool same = true;
  } rows[] = {
      {"plain", "ZEMI/KORVALDEN,QV450,100245,5.60", "\"ZEMI/KORVALDEN,QV450,100245,5.60\""},
      {"empty", "", "\"\""},
      {"quote and backslash", "say \"C:\\QV\"", "\"say \\\"C:\\\\QV\\\"\""},
      {"line ends and tab", "a\r\nb\tc", "\"a\\r\\nb\\tc\""},
      {"backspace and form feed", "\b\f", "\"\\b\\f\""},
      {"other control characters", std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
      {"a NUL inside", std::string("a\0b", 3), "\"a\\u0000b\""},
      {"UTF-8 passes", "Fl\xC3\xA4" "che \xE2\x82\xAC \xF0\x9F\x98\x80",
       "\"Fl\xC3\xA4" "che \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"a Latin-1 byte", "Fl\xE4" "che", "\"Fl\\u00e4che\"", false},
      {"a sequence cut short", "\xE2\x82", "\"\\u00e2\\u0082\"", false},
      {"an overlong slash", "\xC0\xAF", "\"\\u00c0\\u00af\"", false},
      {"a surrogate", "\xED\xA0\x80", "\"\\u00ed\\u00a0\\u0080\"", false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\"", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string json = cli::JsonString(r.text);
    EXPECT_EQ(json, r.json);
    const Json parsed = Json::parse(json);
    ASSERT_TRUE(parsed.is_string());
    std::string expected;
    for (unsigned char c : r.text) {
      if (r.same || c < 0x80) {
        expected.push_back(static_cast<char>(c));
      } else {  // U+0080..U+00FF in UTF-8
        expected.push_back(static_cast<char>(0xC0 | (c >> 6)));
        expected.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      }
    }
    EXPECT_EQ(parsed.get<std::string>(), expected);
  }
}

// Every kind of object the document holds, read back by a parser: keys in order,
// numbers as numbers, what a run never learnt as null.
TEST(CliJsonTest, DocumentOfEveryResult) {
  using std::chrono::milliseconds;
  std::vector<cli::BatchRow> rows(6);
  rows[0] = {"127.0.0.2", "ZEMI/KORVALDEN,QV450,1,5.60", "5.6", 3, 305006, milliseconds(3250), 0, ""};
  rows[0].upgradeBegan = true;
  rows[0].used = 12000000u;
  rows[0].free = 4000000000u;  // above 2^31: the drive's unsigned figure
  rows[0].verified = upgrade::CheckLevel::kContent;
  rows[1] = {"127.0.0.3", "", "", 0, 0, milliseconds(7), 1, "Cannot connect to \"127.0.0.3\""};
  rows[1].message = "Cannot connect to \"127.0.0.3\"";
  rows[2] = {"127.0.0.4", "ZEMI/KORVALDEN,QV450,1,5.60", "5.6", 1, 10, milliseconds(900), 1, "x"};
  rows[2].upgradeBegan = true;
  rows[2].message = "Error File Read";
  rows[2].verified = upgrade::CheckLevel::kName;
  rows[3] = {"127.0.0.5", "ZEMI/KORVALDEN,QV450,1,5.60", "5.6", 2, 20, milliseconds(1000), 3, ""};
  rows[3].upgradeBegan = true;
  rows[3].message = "Connection timed out.\n\nline two";
  rows[3].verified = upgrade::CheckLevel::kSize;
  rows[4] = {"127.0.0.6", "ZEMI/KORVALDEN,QV450,1,5.60", "5.6", 0, 0, milliseconds(40), 0, ""};
  rows[4].check = true;
  rows[4].forecast = upgrade::CopyForecast{upgrade::TransferMethod::kBlock, 4, 2, 40006, 0.84};
  rows[4].forecast->roundTripMs = 2.34;
  rows[5] = {"127.0.0.7", "ZEMI/KORVALDEN,QV450,1,2.00", "2.0", 0, 0, milliseconds(30), 1, ""};
  rows[5].check = true;
  rows[5].message = "This release requires QV450 V2.1 or above.";
  std::vector<cli::BatchRow> interrupted(1);
  interrupted[0].address = "127.0.0.8";
  interrupted[0].interrupted = true;

  const Json doc = Json::parse(cli::FormatJson(rows));
  ASSERT_TRUE(doc.is_array());
  ASSERT_EQ(doc.size(), 6u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(Keys(doc[i]), kRunKeys) << i;
  for (std::size_t i = 4; i < 6; ++i) EXPECT_EQ(Keys(doc[i]), CheckKeys()) << i;

  EXPECT_EQ(doc[0]["result"], "ok");
  EXPECT_EQ(doc[0]["files"], 3);
  EXPECT_EQ(doc[0]["bytes"], 305006);
  EXPECT_EQ(doc[0]["free"], 4000000000u);
  EXPECT_EQ(doc[0]["used"], 12000000);
  EXPECT_DOUBLE_EQ(doc[0]["seconds"].get<double>(), 3.25);
  EXPECT_TRUE(doc[0]["message"].is_null());
  EXPECT_EQ(doc[0]["exit"], 0);
  EXPECT_EQ(doc[0]["verified"], "content");
  EXPECT_EQ(doc[2]["verified"], "name");
  EXPECT_EQ(doc[3]["verified"], "size");

  // Never reached: nothing it could tell, stopped before anything was written.
  EXPECT_EQ(doc[1]["result"], "refused");
  for (const char* key : {"identity", "version", "used", "free", "files", "bytes", "verified"})
    EXPECT_TRUE(doc[1][key].is_null()) << key;
  EXPECT_EQ(doc[1]["message"], "Cannot connect to \"127.0.0.3\"");
  EXPECT_EQ(doc[1]["exit"], 1);

  EXPECT_EQ(doc[2]["result"], "failed");
  EXPECT_EQ(doc[3]["result"], "completed-with-errors");
  EXPECT_EQ(doc[3]["message"], "Connection timed out.\n\nline two");
  EXPECT_EQ(doc[3]["exit"], 3);

  // A check reports what the copy would send, not what a run sent.
  EXPECT_EQ(doc[4]["result"], "ready");
  EXPECT_EQ(doc[4]["files"], 2);
  EXPECT_EQ(doc[4]["bytes"], 40006);
  EXPECT_DOUBLE_EQ(doc[4]["estimate_seconds"].get<double>(), 0.8);
  EXPECT_DOUBLE_EQ(doc[4]["round_trip_ms"].get<double>(), 2.3);
  EXPECT_EQ(doc[5]["result"], "refused");
  EXPECT_TRUE(doc[5]["estimate_seconds"].is_null());
  EXPECT_TRUE(doc[5]["round_trip_ms"].is_null());
  EXPECT_TRUE(doc[5]["files"].is_null());
  EXPECT_EQ(doc[5]["exit"], 1);

  EXPECT_EQ(Json::parse(cli::FormatJson(interrupted))[0]["result"], "interrupted");
  EXPECT_EQ(Json::parse(cli::FormatJson({})), Json::array());
}

// The estimate: every round trip the copy waits for at the measured round trip, the
// pauses the block sender keeps around every file (100 ms after closing the command
// connection, 300 ms for the instrument to settle the file) and once at the end, and
// the bytes at the stated rate, twice where the content is read back.
TEST(CopyEstimateTest, RoundTripsPausesAndBytesOfEveryFileAndFolder) {
  using upgrade::TransferMethod;
  struct Row {
    const char* name;
    TransferMethod method;
    int folders, readBackFolders, files;
    std::uint64_t bytes;
    bool content;
    double roundTripMs;
    long long roundTrips;
    double seconds;
  } rows[] = {
      // Block: 1 for the run, 2 a folder, 1 a folder read back, 2 a file, 1 a file read back.
      {"nothing to send, block", TransferMethod::kBlock, 0, 0, 0, 0, true, 1.0, 1, 0.101},
      {"one empty file, block", TransferMethod::kBlock, 0, 1, 1, 0, true, 1.0, 5, 0.505},
      {"five files of 200 kB in two new folders, block", TransferMethod::kBlock, 2, 3, 5,
       1000000, true, 1.0, 23, 0.023 + 2.1 + 2.0},
      {"the same checked by size, block", TransferMethod::kBlock, 2, 3, 5, 1000000, false, 1.0,
       18, 0.018 + 2.1 + 1.0},
      {"the same across a WAN, block", TransferMethod::kBlock, 2, 3, 5, 1000000, true, 50.0, 23,
       1.15 + 2.1 + 2.0},
      // FTP: 9 for the run, 2 a folder, 1 a folder read back, 4 a file, 3 a file read back.
      {"nothing to send, FTP", TransferMethod::kFtp, 0, 0, 0, 0, true, 1.0, 9, 0.109},
      {"five files of 200 kB, FTP", TransferMethod::kFtp, 1, 1, 5, 1000000, true, 10.0, 47,
       0.47 + 0.1 + 2.0},
      {"the same checked by size, FTP", TransferMethod::kFtp, 1, 1, 5, 1000000, false, 10.0, 32,
       0.32 + 0.1 + 1.0},
      // 9,702 files of 1 kB in 300 folders: minutes on a LAN, where the bytes alone
      // would say 10 s.
      {"9,702 small files, FTP", TransferMethod::kFtp, 300, 301, 9702, 9702000, true, 1.0,
       9 + 600 + 301 + 9702 * 7, 68.824 + 0.1 + 19.404},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    upgrade::CopyForecast f;
    f.method = r.method;
    f.folders = r.folders;
    f.readBackFolders = r.readBackFolders;
    f.files = r.files;
    f.bytes = r.bytes;
    f.contentReadBack = r.content;
    f.roundTripMs = r.roundTripMs;
    EXPECT_EQ(upgrade::CountCopyCost(f).roundTrips, r.roundTrips);
    EXPECT_NEAR(upgrade::EstimateCopySeconds(f), r.seconds, 1e-9);
  }
}

// The round trip of the estimate: the median of the checks' queries, never below the
// floor of 1 ms, which also stands in when nothing was measured.
TEST(CopyEstimateTest, RoundTripIsTheMedianOfTheChecksAboveAFloor) {
  using std::chrono::microseconds;
  struct Row {
    const char* name;
    std::vector<microseconds> measured;
    double roundTripMs;
  } rows[] = {
      {"nothing measured", {}, 1.0},
      {"loopback, below the floor", {microseconds(80), microseconds(120), microseconds(95)}, 1.0},
      {"one long catalog does not move it",
       {microseconds(2000), microseconds(40000), microseconds(3000)}, 3.0},
      {"an even count: between the middle two",
       {microseconds(12000), microseconds(10000), microseconds(11000), microseconds(200000)}, 11.5},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_DOUBLE_EQ(upgrade::EstimateRoundTripMs(r.measured), r.roundTripMs);
  }
}

// ------------------------------------------------------------ the program

// The names and contents of every file and folder below `folder`.
std::map<std::string, std::string> Tree(const std::string& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = std::filesystem::relative(e.path(), folder).string();
    tree[name] = e.is_directory() ? "/" : ReadFile(e.path().string());
  }
  return tree;
}

// Every command the instrument received on its command port is a query of the checks.
// Since `from` (a count of bytes the command port received), or from the start.
// `readBack`: the files' read-back query "mmem:data?" is one of the queries.
void ExpectOnlyQueries(SimInstrument& sim, std::size_t from = 0, bool readBack = false) {
  std::istringstream lines(sim.sim().Received("command").substr(from));
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    ++count;
    const bool query = line == "*IDN?\r" || line == "*OPT?\r" || line == "mmem:cat?\r" ||
                       line.rfind("mmem:cdir ", 0) == 0 ||
                       (readBack && line.rfind("mmem:data? \"", 0) == 0);
    EXPECT_TRUE(query) << line;
  }
  EXPECT_GE(count, 4);
  if (from != 0) return;  // the FTP server's record is the whole instrument's
  EXPECT_EQ(sim.sim().Received("ftp"), "") << "no FTP login";
  EXPECT_EQ(sim.sim().Received("ftp-data"), "");
}

void WritePackage(const TempDir& package) {
  package.Write("Target/KMR5/SIGNAL/A.SIG", testing_support::PatternBytes(40000));
  package.Write("Target/PNR5/SIGNAL/P.SIG", "not ticked");
  package.Write("Target/FLEX/F.BIN", testing_support::PatternBytes(1500, 2));
  package.Write("MainFrame/SYS.BIN", "system");
}

// A ready instrument on either path: the check says so and exits 0, the instrument
// received queries alone and its drive is as it was; then a real upgrade sends the
// very files and bytes the check forecast.
TEST(CliCheckProgramTest, ReadyInstrumentReceivesOnlyQueriesAndTheForecastHolds) {
  for (const char* transfer : {"block", "ftp"}) {
    SCOPED_TRACE(transfer);
    SimInstrument sim;
    std::filesystem::create_directories(sim.OnDrive("SYSTEM"));
    TempDir package, out;
    WritePackage(package);
    const auto before = Tree(sim.drive());
    const std::string common = " --ip " + sim.address() + " --modules KMR5 --transfer " +
                               transfer + " --package '" + package.path() + "'";

    CliRun check = RunCli("--check" + common + " --log '" + out.path() + "/check.log' --json '" +
                          out.path() + "/check.json'");

    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_EQ(check.err, "");
    const std::string path = std::string(transfer) == "ftp" ? "FTP" : "block";
    // KMR5, its SIGNAL, FLEX, PNR5 and its SIGNAL (made, left empty): 5 folders;
    // A.SIG, F.BIN and SYS.BIN.
    // The round trip is measured, so the estimate is read as a figure: at least that of
    // the 1 ms floor (block: 23 round trips, 1.3 s of pauses, 83,012 bytes; FTP: 43
    // round trips, 0.1 s, the same bytes).
    const Estimate estimate = TakeEstimate(check.out);
    EXPECT_EQ(estimate.report, "Address:    " + sim.address() + "\n"
                               "Identity:   ZEMI/KORVALDEN,QV450,100245,5.60\n"
                               "Version:    5.6\n"
                               "Drive:      12,000,000 bytes used, 20,000,000 bytes free\n"
                               "Would send: 5 folders, 3 files, 41,506 bytes (" + path + " path)\n"
                               "Estimate:   S s (round trip R ms)\n"
                               "Verdict:    ready\n");
    EXPECT_GE(estimate.seconds, path == "FTP" ? 0.2 : 1.4) << check.out;
    EXPECT_GE(estimate.roundTripMs, 1.0) << check.out;
    ExpectOnlyQueries(sim);
    EXPECT_EQ(Tree(sim.drive()), before);
    const std::string log = ReadFile(out.path() + "/check.log");
    EXPECT_NE(log.find("check only: nothing is written to the instrument"), std::string::npos);
    EXPECT_NE(log.find("would send 5 folders, 3 files, 41,506 bytes on the " + path + " path"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" ready after "), std::string::npos) << log;
    // The three queries' round trips, which the estimate's round trip comes from.
    EXPECT_TRUE(LogsQueryRoundTrips(log)) << log;

    const Json forecast = Json::parse(ReadFile(out.path() + "/check.json"));
    ASSERT_EQ(forecast.size(), 1u);
    EXPECT_EQ(Keys(forecast[0]), CheckKeys());
    EXPECT_EQ(forecast[0]["result"], "ready");
    EXPECT_EQ(forecast[0]["used"], 12000000);
    EXPECT_EQ(forecast[0]["free"], 20000000);
    EXPECT_DOUBLE_EQ(forecast[0]["estimate_seconds"].get<double>(), estimate.seconds);
    EXPECT_DOUBLE_EQ(forecast[0]["round_trip_ms"].get<double>(), estimate.roundTripMs);
    for (const auto& entry : std::filesystem::directory_iterator(out.path()))
      EXPECT_NE(entry.path().filename().string().rfind(".qv-", 0), 0u) << "temporary left";

    CliRun run = RunCli(common.substr(1) + " --json '" + out.path() + "/run.json'");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const Json sent = Json::parse(ReadFile(out.path() + "/run.json"));
    EXPECT_EQ(sent[0]["result"], "ok");
    EXPECT_EQ(sent[0]["files"], forecast[0]["files"]);
    EXPECT_EQ(sent[0]["bytes"], forecast[0]["bytes"]);
  }
}

// A package of many small files on the FTP path costs every file its round trips,
// whatever its bytes: 1,000 files of 100 bytes are not "0.0 s". The round trip is the
// one the checks met: an instrument that answers 40 ms late (the simulator's
// --answer-delay) is estimated at no less, and each file at 7 of them when its content
// is read back, 4 when only its size is checked.
TEST(CliCheckProgramTest, ManySmallFilesOnTheFtpPathCostTheirRoundTrips) {
  TempDir package;
  for (int i = 0; i < 1000; ++i)
    package.Write("Target/FLEX/D" + std::to_string(i / 100) + "/F" + std::to_string(i) + ".BIN",
                  std::string(100, 'x'));
  const struct {
    const char* name;
    int delayMs;
    const char* verify;
    int roundTripsPerFile;
  } rows[] = {
      {"a LAN, content read back", 0, "content", 7},
      {"answers 40 ms late, content read back", 40, "content", 7},
      {"answers 40 ms late, sizes only", 40, "size", 4},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    sim::Options options;
    options.answerDelay = std::chrono::milliseconds(row.delayMs);
    SimInstrument sim(options);
    TempDir out;
    CliRun check = RunCli("--check --ip " + sim.address() + " --transfer ftp --verify " +
                          row.verify + " --package '" + package.path() + "' --json '" +
                          out.path() + "/check.json'");
    ASSERT_EQ(check.exitCode, 0) << check.out << check.err;
    const Estimate estimate = TakeEstimate(check.out);
    ASSERT_GE(estimate.seconds, 0.0) << check.out;
    const double seconds = estimate.seconds, roundTripMs = estimate.roundTripMs;
    EXPECT_GE(roundTripMs, std::max(1.0, static_cast<double>(row.delayMs))) << check.out;
    EXPECT_GE(seconds, 1000 * row.roundTripsPerFile * roundTripMs / 1000) << check.out;
    const Json doc = Json::parse(ReadFile(out.path() + "/check.json"));
    EXPECT_DOUBLE_EQ(doc[0]["round_trip_ms"].get<double>(), roundTripMs);
    EXPECT_DOUBLE_EQ(doc[0]["estimate_seconds"].get<double>(), seconds);
  }
}

// An instrument whose software is too old: the check exits 1 with the very box the
// Copy command shows, and its verdict names it.
TEST(CliCheckProgramTest, OldVersionIsRefusedWithTheCopysMessage) {
  sim::Options options;
  options.version = "2.0";
  SimInstrument sim(options);
  TempDir package, out;
  WritePackage(package);
  const std::string common = " --ip " + sim.address() + " --package '" + package.path() + "'";

  CliRun check = RunCli("--check" + common + " --json '" + out.path() + "/check.json'");
  CliRun copy = RunCli(common.substr(1));

  EXPECT_EQ(check.exitCode, 1);
  EXPECT_EQ(copy.exitCode, 1);
  EXPECT_EQ(check.err, copy.err);
  EXPECT_EQ(check.err,
            "This release requires QV450 V2.1 or above.\n\nPlease upgrade V2.1 first, then try "
            "again QV450 Upgrade\n");
  EXPECT_NE(check.out.find("Verdict:    REFUSED: This release requires QV450 V2.1 or above.\n"),
            std::string::npos)
      << check.out;
  EXPECT_EQ(check.out.find("Would send"), std::string::npos) << check.out;
  ExpectOnlyQueries(sim);
  const Json doc = Json::parse(ReadFile(out.path() + "/check.json"));
  EXPECT_EQ(doc[0]["result"], "refused");
  EXPECT_EQ(doc[0]["version"], "2.0");
  EXPECT_EQ(doc[0]["message"], check.err.substr(0, check.err.size() - 1));
  EXPECT_EQ(doc[0]["exit"], 1);
  EXPECT_TRUE(doc[0]["estimate_seconds"].is_null());
}

// A package larger than the drive's free bytes, which the fixed thresholds of version
// 5.6 let pass: the check and the Copy both refuse it with one message that gives
// the bytes needed and free, exit 1, and the drive is as it was.
TEST(CliCheckProgramTest, PackageLargerThanTheFreeSpaceIsRefused) {
  sim::Options options;
  options.used = "40000000";
  options.free = "1000000";
  SimInstrument sim(options);
  std::filesystem::create_directories(sim.OnDrive("SYSTEM"));
  TempDir package;
  package.Write("Target/BIG.BIN", testing_support::PatternBytes(1200000));
  package.Write("MainFrame/SYS.BIN", "system");
  const auto before = Tree(sim.drive());
  const std::string common = " --ip " + sim.address() + " --package '" + package.path() + "'";

  CliRun check = RunCli("--check" + common);
  CliRun copy = RunCli(common.substr(1));

  const std::string message =
      "There isn't enough space on the QV for this package.\n\nBytes needed: 1,200,006\n"
      "Bytes free: 1,000,000\n\nPlease remove some files from the QV first, then try again.\n";
  EXPECT_EQ(check.exitCode, 1) << check.out;
  EXPECT_EQ(copy.exitCode, 1) << copy.out;
  EXPECT_EQ(check.err, message);
  EXPECT_EQ(copy.err, message);
  EXPECT_NE(check.out.find("Verdict:    REFUSED: There isn't enough space on the QV for this "
                           "package.\n"),
            std::string::npos)
      << check.out;
  ExpectOnlyQueries(sim);
  EXPECT_EQ(Tree(sim.drive()), before);
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A batch of one ready instrument and one that cannot be reached, upgraded and then
// checked: the document holds both in the order given, the batch exits 1. With "-"
// standard output holds the document alone and the table goes to standard error.
TEST(CliJsonProgramTest, BatchOfAReadyAndAnUnreachableInstrument) {
  SimInstrument ready;
  std::filesystem::create_directories(ready.OnDrive("SYSTEM"));
  const std::string unreachable = testing_support::UnusedLoopbackAddress();
  TempDir package, out;
  WritePackage(package);
  const std::string common =
      " --ip " + ready.address() + "," + unreachable + " --modules KMR5 --package '" +
      package.path() + "'";

  CliRun run = RunCli(common.substr(1) + " --json '" + out.path() + "/batch.json'");
  EXPECT_EQ(run.exitCode, 1) << run.err;
  const Json doc = Json::parse(ReadFile(out.path() + "/batch.json"));
  ASSERT_EQ(doc.size(), 2u) << doc.dump();
  EXPECT_EQ(doc[0]["address"], ready.address());
  EXPECT_EQ(doc[0]["result"], "ok");
  EXPECT_EQ(doc[0]["files"], 3);
  EXPECT_EQ(doc[0]["bytes"], 41506);
  EXPECT_EQ(doc[0]["exit"], 0);
  EXPECT_EQ(doc[1]["address"], unreachable);
  EXPECT_NE(doc[1]["result"], "ok");
  EXPECT_EQ(doc[1]["message"], "Cannot connect to \"" + unreachable + "\"");
  EXPECT_EQ(doc[1]["exit"], 1);
  EXPECT_EQ(SplitLines(run.out).size(), 3u) << "the summary stays on standard output";

  CliRun check = RunCli("--check" + common + " --json -");
  EXPECT_EQ(check.exitCode, 1) << check.err;
  const Json checked = Json::parse(check.out);
  ASSERT_EQ(checked.size(), 2u);
  EXPECT_EQ(checked[0]["result"], "ready");
  EXPECT_EQ(checked[0]["files"], 3);
  EXPECT_TRUE(checked[0]["estimate_seconds"].is_number());
  EXPECT_EQ(checked[1]["result"], "refused");
  // The summary, with its verdict column, is on standard error with the progress.
  const std::vector<std::string> err = SplitLines(check.err);
  const std::string header = "ADDRESS";
  auto at = std::find_if(err.begin(), err.end(),
                         [&](const std::string& l) { return l.rfind(header, 0) == 0; });
  ASSERT_NE(at, err.end()) << check.err;
  EXPECT_NE(at->find("ESTIMATE  VERDICT"), std::string::npos) << *at;
  ASSERT_GE(err.end() - at, 3);
  EXPECT_EQ(at[1].substr(at[1].size() - 5), "ready") << at[1];
  EXPECT_NE(at[2].find("REFUSED: Cannot connect to"), std::string::npos) << at[2];
}

// A document that cannot be written is a usage error before any run starts.
TEST(CliJsonProgramTest, AnUnwritableDocumentIsAUsageError) {
  SimInstrument sim;
  TempDir package;
  WritePackage(package);
  CliRun run = RunCli("--check --ip " + sim.address() + " --package '" + package.path() +
                      "' --json /nonexistent-folder/out.json");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("cannot write the JSON document"), std::string::npos) << run.err;
  EXPECT_TRUE(sim.sim().Transcript().empty());
}


// The drive's figures go into the document as the instrument's catalog wrote them,
// signed and whole: a negative count stays negative, a count beyond 31 bits keeps its
// digits (the checks compare their own 32-bit reading of them).
TEST(CliJsonProgramTest, DriveFiguresAsTheInstrumentGaveThem) {
  const struct {
    const char* name;
    const char* used;
    const char* free;
    long long usedValue, freeValue;
  } rows[] = {
      {"negative used", "-5", "20000000", -5, 20000000},
      {"free from 2^31 up", "12000000", "3000000000", 12000000, 3000000000LL},
      {"beyond 32 bits", "8589934592", "-2147483649", 8589934592LL, -2147483649LL},
  };
  TempDir package;
  WritePackage(package);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    sim::Options options;
    options.used = row.used;
    options.free = row.free;
    SimInstrument sim(options);
    TempDir out;
    CliRun check = RunCli("--check --ip " + sim.address() + " --package '" + package.path() +
                          "' --json '" + out.path() + "/check.json'");
    const Json doc = Json::parse(ReadFile(out.path() + "/check.json"));
    ASSERT_EQ(doc.size(), 1u) << check.err;
    EXPECT_EQ(doc[0]["used"].get<long long>(), row.usedValue) << doc.dump();
    EXPECT_EQ(doc[0]["free"].get<long long>(), row.freeValue) << doc.dump();
  }
}

// Every output is looked at before the first connection. What is not a regular file
// (a pipe, a folder, one reached through a link), a file that another option names
// too (the log, the list of addresses, the file standard output goes to) is refused
// with exit 2 and left as it was; a link to a file, or to nothing yet, is written
// through and stays a link; a name as long as the system takes still works, as its
// temporary name beside it is short.
TEST(CliOutputFilesTest, TargetsAreLookedAtBeforeAnyConnection) {
  namespace fs = std::filesystem;
  using Check = std::function<void(const std::string& dir)>;
  const auto isJsonArray = [](const std::string& path) {
    const Json doc = Json::parse(ReadFile(path), nullptr, false);
    EXPECT_TRUE(doc.is_array() && doc.size() == 1) << path << ": " << ReadFile(path);
  };
  const auto unchanged = [](const char* name, const std::string& content) -> Check {
    return [=](const std::string& d) { EXPECT_EQ(ReadFile(d + "/" + name), content); };
  };
  const std::string longName(250, 'x');
  struct Row {
    const char* name;
    std::function<void(const TempDir&, const std::string& ip)> setup;
    std::string args;  // {D}: the row's folder; {IP}: the instrument
    int exitCode;
    const char* error;  // part of the usage error, for exit 2
    Check check;
  } rows[] = {
      {"json at a pipe", [](const TempDir& d, const std::string&) { ::mkfifo((d.path() + "/p").c_str(), 0644); },
       "--ip {IP} --json {D}/p", 2, "\"{D}/p\" is not a regular file (--json - writes",
       [](const std::string& d) { EXPECT_TRUE(fs::is_fifo(d + "/p")); }},
      {"json at a folder", [](const TempDir& d, const std::string&) { d.MakeDir("f"); }, "--ip {IP} --json {D}/f", 2,
       "--json \"{D}/f\" is a folder",
       [](const std::string& d) { EXPECT_TRUE(fs::is_directory(d + "/f")); }},
      {"json at a link to a folder",
       [](const TempDir& d, const std::string&) {
         d.MakeDir("f");
         fs::create_directory_symlink("f", d.path() + "/l");
       },
       "--ip {IP} --json {D}/l", 2, "is a folder",
       [](const std::string& d) { EXPECT_TRUE(fs::is_symlink(d + "/l")); }},
      {"json and log one file", [](const TempDir& d, const std::string&) { d.Write("run.log", "old log\n"); },
       "--ip {IP} --log {D}/run.log --json {D}/run.log", 2,
       "--json and --log name the same file", unchanged("run.log", "old log\n")},
      {"json through a link to the log",
       [](const TempDir& d, const std::string&) {
         d.Write("run.log", "old log\n");
         fs::create_symlink("run.log", d.path() + "/latest.json");
       },
       "--ip {IP} --log {D}/run.log --json {D}/latest.json", 2, "name the same file",
       unchanged("run.log", "old log\n")},
      {"json and log one new file", nullptr, "--ip {IP} --log {D}/a --json {D}/../{DN}/a", 2,
       "name the same file", [](const std::string& d) { EXPECT_FALSE(fs::exists(d + "/a")); }},
      {"json over the address list", [](const TempDir& d, const std::string& ip) { d.Write("list", ip + "\n# the lab's list\n"); },
       "--ip-file {D}/list --json {D}/list", 2, "--json and --ip-file name the same file",
       [](const std::string& d) {
         EXPECT_NE(ReadFile(d + "/list").find("# the lab's list"), std::string::npos);
       }},
      {"json on standard output's file", nullptr, "--ip {IP} --json /dev/stdout", 2,
       "\"/dev/stdout\" is standard output", nullptr},
      {"log at a pipe", [](const TempDir& d, const std::string&) { ::mkfifo((d.path() + "/p").c_str(), 0644); },
       "--ip {IP} --log {D}/p", 2, "--log \"{D}/p\" is not a regular file",
       [](const std::string& d) { EXPECT_TRUE(fs::is_fifo(d + "/p")); }},
      {"log-dir file is a folder", [](const TempDir& d, const std::string& ip) { d.MakeDir("logs/" + ip + ".log"); },
       "--ip {IP} --log-dir {D}/logs", 2, "--log-dir \"{D}/logs/{IP}.log\" is a folder", nullptr},
      {"json through a link to a file",
       [](const TempDir& d, const std::string&) {
         d.Write("runs/x.json", "old");
         fs::create_symlink("runs/x.json", d.path() + "/latest.json");
       },
       "--ip {IP} --json {D}/latest.json", 0, nullptr,
       [&](const std::string& d) {
         EXPECT_TRUE(fs::is_symlink(d + "/latest.json"));
         isJsonArray(d + "/runs/x.json");
       }},
      {"json through a link to nothing yet",
       [](const TempDir& d, const std::string&) {
         d.MakeDir("runs");
         fs::create_symlink("runs/new.json", d.path() + "/latest.json");
       },
       "--ip {IP} --json {D}/latest.json", 0, nullptr,
       [&](const std::string& d) {
         EXPECT_TRUE(fs::is_symlink(d + "/latest.json"));
         isJsonArray(d + "/runs/new.json");
       }},
      {"json with a name of 255 bytes", nullptr, "--ip {IP} --json {D}/" + longName + ".json", 0,
       nullptr, [&](const std::string& d) { isJsonArray(d + "/" + longName + ".json"); }},
  };
  TempDir package;
  WritePackage(package);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SimInstrument sim;
    TempDir dir;
    const auto fill = [&](std::string text) {
      for (const auto& [key, value] :
           {std::pair<std::string, std::string>{"{D}", dir.path()}, {"{IP}", sim.address()},
            {"{DN}", fs::path(dir.path()).filename().string()}})
        for (std::size_t at; (at = text.find(key)) != std::string::npos;)
          text.replace(at, key.size(), value);
      return text;
    };
    if (row.setup) row.setup(dir, sim.address());
    CliRun run = RunCli("--check --package '" + package.path() + "' " + fill(row.args));
    EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
    if (row.exitCode == 2) {
      EXPECT_NE(run.err.find(fill(row.error)), std::string::npos) << run.err;
      EXPECT_TRUE(sim.sim().Transcript().empty()) << "refused before any connection";
    }
    if (row.check) row.check(dir.path());
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
      EXPECT_NE(entry.path().filename().string().rfind(".qv-", 0), 0u) << entry.path();
  }
}

}  // namespace

namespace {

// --verify and the document's "verified": the weakest check a written file had. The
// block path, one file A.BIN; the faults are the instrument's.
TEST(CliVerifyTest, TheChosenCheckAndWhatTheInstrumentAllowed) {
  struct Row {
    const char* name;
    std::set<std::string> faults;
    const char* verify;  // the option's value, or null for the default
    int exit;
    Json verified;
    bool readBack;       // "mmem:data?" reached the instrument
    const char* line;    // the status line of a weaker check, or null
  } rows[] = {
      {"content read back", {}, nullptr, 0, "content", true, nullptr},
      {"content asked for explicitly", {}, "content", 0, "content", true, nullptr},
      {"instrument that reads nothing back", {"query-silent"}, nullptr, 0, "size", true,
       upgrade::kSizeOnlyLine},
      {"sizes only, as asked: no query", {}, "size", 0, "size", false, nullptr},
      {"spoilt file caught", {"spoil-file"}, nullptr, 1, nullptr, true, nullptr},
      {"spoilt file passes a size check", {"spoil-file"}, "size", 0, "size", false, nullptr},
      {"names alone", {"catalog-no-sizes", "query-error"}, nullptr, 0, "name", true,
       upgrade::kNoSizesLine},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SimInstrument sim(testing_support::WithFaults(r.faults));
    TempDir package, out;
    package.Write("Target/A.BIN", "alpha");
    CliRun run = RunCli("--ip " + sim.address() + " --transfer block --package '" +
                        package.path() + "' --json '" + out.path() + "/run.json'" +
                        (r.verify ? std::string(" --verify ") + r.verify : std::string()));
    EXPECT_EQ(run.exitCode, r.exit) << run.err;
    const Json doc = Json::parse(ReadFile(out.path() + "/run.json"));
    EXPECT_EQ(doc[0]["verified"], r.verified);
    EXPECT_EQ(sim.sim().Received("command").find("mmem:data? ") != std::string::npos, r.readBack);
    const std::vector<std::string> lines = SplitLines(run.out);
    if (r.exit == 0) {
      ASSERT_GE(lines.size(), 2u);
      EXPECT_EQ(lines[lines.size() - 2], r.line ? r.line : "Copying... A.BIN");
    }
  }
  std::string error;
  const char* argv[] = {"qvupgrade-cli", "--ip", "10.0.0.7", "--verify", "bytes"};
  EXPECT_FALSE(cli::ParseCommandLine(5, argv, error));
  EXPECT_EQ(error, "--verify takes content or size, not \"bytes\"");
}

// A check for --only-changed forecasts what that run would send: the files the drive
// lacks or holds with other bytes, found with queries alone (the stored files read
// back, as the run compares them), on either path. An instrument that holds the
// package is up to date: nothing to send, exit 0; one changed file is that file.
TEST(CliOnlyChangedTest, ACheckForecastsOnlyWhatWouldBeSent) {
  for (const char* transfer : {"block", "ftp"}) {
    SCOPED_TRACE(transfer);
    SimInstrument sim;
    std::filesystem::create_directories(sim.OnDrive("SYSTEM"));
    TempDir package, out;
    WritePackage(package);
    package.Write("Target/KMR5/SIGNAL/K.SIG", testing_support::PatternBytes(1000, 5));
    const std::string common = "--ip " + sim.address() + " --modules KMR5 --transfer " + transfer +
                               " --only-changed --package '" + package.path() + "'";
    const std::string checkArgs = "--check " + common + " --json '" + out.path() + "/check.json'";
    auto check = [&](std::size_t& from) {
      from = sim.sim().Received("command").size();
      CliRun run = RunCli(checkArgs);
      EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
      return std::make_pair(run, Json::parse(ReadFile(out.path() + "/check.json"))[0]);
    };

    std::size_t from = 0;
    auto [empty, onEmpty] = check(from);
    EXPECT_EQ(onEmpty["files"], 4) << empty.out;  // A.SIG, K.SIG, F.BIN, SYS.BIN
    EXPECT_EQ(onEmpty["unchanged"], 0);

    ASSERT_EQ(RunCli(common).exitCode, 0);
    const auto upToDate = Tree(sim.drive());
    auto [ready, held] = check(from);
    EXPECT_EQ(held["result"], "ready");
    EXPECT_EQ(held["files"], 0) << ready.out;
    EXPECT_EQ(held["bytes"], 0);
    EXPECT_EQ(held["unchanged"], 4);
    EXPECT_NE(ready.out.find("Would send: 5 folders, 0 files, 0 bytes"), std::string::npos)
        << ready.out;
    EXPECT_NE(ready.out.find("Unchanged:  4 files, 42,506 bytes (read back equal)\n"),
              std::string::npos)
        << ready.out;
    ExpectOnlyQueries(sim, from, /*readBack=*/true);
    EXPECT_EQ(Tree(sim.drive()), upToDate);

    std::string changed = testing_support::PatternBytes(1000, 5);
    changed[500] ^= 1;
    package.Write("Target/KMR5/SIGNAL/K.SIG", changed);
    auto [one, oneChanged] = check(from);
    EXPECT_EQ(oneChanged["files"], 1) << one.out;
    EXPECT_EQ(oneChanged["bytes"], 1000);
    EXPECT_EQ(oneChanged["unchanged"], 3);
    ExpectOnlyQueries(sim, from, /*readBack=*/true);
    EXPECT_EQ(Tree(sim.drive()), upToDate) << "a check writes nothing";
  }
}

// --only-changed: a second run of the same package writes nothing on either path, and
// one with a file's bytes changed (its length kept) writes exactly that file.
TEST(CliOnlyChangedTest, ASecondRunWritesOnlyWhatDiffers) {
  for (const char* transfer : {"block", "ftp"}) {
    SCOPED_TRACE(transfer);
    SimInstrument sim;
    std::filesystem::create_directories(sim.OnDrive("SYSTEM"));
    TempDir package, out;
    package.Write("Target/KMR5/SIGNAL/A.SIG", testing_support::PatternBytes(40000));
    package.Write("Target/FLEX/F.BIN", "flex");
    package.Write("MainFrame/SYS.BIN", "system");
    const std::string args = "--ip " + sim.address() + " --modules KMR5 --transfer " + transfer +
                             " --only-changed --package '" + package.path() + "' --json '" +
                             out.path() + "/run.json'";
    // The wire of the instrument from a mark on.
    struct Mark {
      std::size_t command, ftp;
    };
    auto mark = [&] {
      return Mark{sim.sim().Received("command").size(), sim.sim().Received("ftp").size()};
    };
    auto writesSince = [&](Mark m) {
      return sim.sim().Received("command").find("mmem:data \"", m.command) != std::string::npos ||
             sim.sim().Received("ftp").find("STOR ", m.ftp) != std::string::npos;
    };

    CliRun first = RunCli(args);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    // A run that wrote asks for the reboot that loads the new files.
    EXPECT_EQ(first.err, "Copy successfully completed !\n\nPlease reboot the QV.\n");
    Json doc = Json::parse(ReadFile(out.path() + "/run.json"));
    EXPECT_EQ(doc[0]["sent"], 3);
    EXPECT_EQ(doc[0]["unchanged"], 0);
    EXPECT_EQ(doc[0]["changed"], true);

    const Mark beforeSecond = mark();
    CliRun second = RunCli(args);
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_FALSE(writesSince(beforeSecond)) << "nothing is written when nothing differs";
    // Nothing written, nothing for a reboot to load.
    EXPECT_EQ(second.err,
              "Copy successfully completed !\n\nThe QV already held every file, so no reboot is "
              "needed.\n");
    EXPECT_EQ(second.out, "Connecting to QV (" + sim.address() + ") .....\n"
                          "Copying ALL modules ...\n"
                          "Unchanged... F.BIN\n"
                          "******  KMR5  ******\n"
                          "******  SIGNAL  ******\n"
                          "Unchanged... A.SIG\n"
                          "Copying System files ...\n"
                          "Unchanged... SYS.BIN\n"
                          "Copy completed!\n");
    doc = Json::parse(ReadFile(out.path() + "/run.json"));
    EXPECT_EQ(doc[0]["result"], "ok");
    EXPECT_EQ(doc[0]["sent"], 0);
    EXPECT_EQ(doc[0]["unchanged"], 3);
    EXPECT_EQ(doc[0]["changed"], false);
    EXPECT_EQ(doc[0]["verified"], "content");

    std::string changed = testing_support::PatternBytes(40000);
    changed[20000] ^= 1;
    package.Write("Target/KMR5/SIGNAL/A.SIG", changed);
    CliRun third = RunCli(args);
    EXPECT_EQ(third.exitCode, 0) << third.err;
    doc = Json::parse(ReadFile(out.path() + "/run.json"));
    EXPECT_EQ(doc[0]["sent"], 1);
    EXPECT_EQ(doc[0]["unchanged"], 2);
    EXPECT_EQ(doc[0]["changed"], true);
    EXPECT_NE(third.out.find("Copying... A.SIG\n"), std::string::npos) << third.out;
    EXPECT_EQ(third.err, "Copy successfully completed !\n\nPlease reboot the QV.\n");
    EXPECT_EQ(ReadFile(sim.OnDrive("KMR5/SIGNAL/A.SIG")), changed);
  }
  std::string error;
  const char* argv[] = {"qvupgrade-cli", "--ip", "10.0.0.7", "--only-changed", "--verify", "size"};
  EXPECT_FALSE(cli::ParseCommandLine(6, argv, error));
  EXPECT_EQ(error, "--only-changed reads files back to compare them; it cannot go with --verify size");
}

// ------------------------------------------------------------ the instrument's words

// What an instrument or its FTP server says reaches the terminal with its control
// characters written out: an escape sequence in an answer could otherwise retitle the
// window, move the cursor over lines already printed (another instrument's row) or
// ring the bell. Each row: the instrument's answers, the command line, and what the
// terminal must show of them.
struct ShownTextRow {
  const char* name;
  std::function<void(sim::Options&)> configure;
  const char* args;
  int instruments;  // one, or a batch of alike instruments
  std::vector<std::string> shown;
};
void PrintTo(const ShownTextRow& r, std::ostream* os) { *os << r.name; }

const char* const kHostileIdentity = "\x1B]0;owned\x07ZEMI/KORVALDEN,QV450,1,5.60\x1B[2K";
const char* const kHostileIdentityShown =
    "\\x1B]0;owned\\x07ZEMI/KORVALDEN,QV450,1,5.60\\x1B[2K";
const char* const kEscapedStorReply =
    "Error : 550\\x1B]0;QV\\x07\\x1B[31m Permission denied.";

const ShownTextRow kShownTextRows[] = {
    {"CheckReportOfAnIdentity", [](sim::Options& o) { o.idn = kHostileIdentity; }, "--check", 1,
     {std::string("Identity:   ") + kHostileIdentityShown + "\n"}},
    {"CheckReportOfAVersion", [](sim::Options& o) { o.version = "5.6\x1B[1A\x07"; }, "--check", 1,
     {"Version:    5.6\\x1B[1A\\x07\n"}},
    {"BatchSummaryOfIdentities", [](sim::Options& o) { o.idn = kHostileIdentity; }, "--check", 2,
     {std::string("  ") + kHostileIdentityShown + "  5.6  "}},
    {"FtpReplyInABox",
     [](sim::Options& o) { o.faults = {"reject-stor", "reply-escapes"}; }, "--transfer ftp", 1,
     {std::string(kEscapedStorReply) + "\n"}},
    {"FtpReplyInABatchsProgressAndSummary",
     [](sim::Options& o) { o.faults = {"reject-stor", "reply-escapes"}; }, "--transfer ftp", 2,
     {std::string("  0%  ") + kEscapedStorReply + "\n",
      std::string("FAILED: ") + kEscapedStorReply + "\n"}},
};

class ShownTextTest : public ::testing::TestWithParam<ShownTextRow> {};

TEST_P(ShownTextTest, NoControlCharacterOfTheInstrumentReachesTheTerminal) {
  const ShownTextRow& r = GetParam();
  std::vector<std::unique_ptr<SimInstrument>> sims;
  std::string addresses;
  for (int i = 0; i < r.instruments; ++i) {
    sim::Options options;
    r.configure(options);
    sims.push_back(std::make_unique<SimInstrument>(options));
    std::filesystem::create_directories(sims.back()->OnDrive("SYSTEM"));
    addresses += (addresses.empty() ? "" : ",") + sims.back()->address();
  }
  TempDir package;
  WritePackage(package);

  CliRun run = RunCli(std::string(r.args) + " --ip " + addresses + " --package '" +
                      package.path() + "'");

  const std::string terminal = run.out + run.err;
  EXPECT_EQ(terminal.find('\x1B'), std::string::npos) << terminal;
  EXPECT_EQ(terminal.find('\x07'), std::string::npos) << terminal;
  for (const std::string& text : r.shown) EXPECT_NE(terminal.find(text), std::string::npos) << terminal;
}

INSTANTIATE_TEST_SUITE_P(Texts, ShownTextTest, ::testing::ValuesIn(kShownTextRows),
                         [](const ::testing::TestParamInfo<ShownTextRow>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
