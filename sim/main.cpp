// qv450-sim: a simulated QV450 mainframe on one IPv4 address, for tests and demos.
// Runs until it receives SIGTERM or SIGINT, then stops and writes its transcript.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "platform/thread.h"
#include "qv_version.h"
#include "sim/simulator.h"

namespace {

// Writes the usage text, then one line per fault from KnownFaults with the description starting at
// column 25: "ftp-refuse" (10 characters) is followed by 12 blanks, and a name of 22 characters or
// more gets a single blank.
void PrintHelp(std::ostream& out) {
  out << "usage: qv450-sim --address A.B.C.D --drive DIR [options]\n"
         "\n"
         "A simulated QV450 mainframe: the command port 5000 and the FTP server on\n"
         "port 21 of one IPv4 address, with the flash drive \"/F0:\" kept in DIR.\n"
         "\n"
         "options:\n"
         "  --address A.B.C.D  address to listen on (ports 5000 and 21)\n"
         "  --drive DIR        existing folder that holds the drive \"/F0:\" (its folder SYSTEM is\n"
         "                     made when missing, as every QV450 drive has one)\n"
         "  --idn TEXT         answer to \"*IDN?\"\n"
         "  --version TEXT     software version reported by \"*OPT?\"; --version alone\n"
         "                     prints the version of this program\n"
         "  --used N           bytes in use, first field of the \"mmem:cat?\" answer\n"
         "  --free N           bytes free, second field of the \"mmem:cat?\" answer\n"
         "  --transcript FILE  write every byte received, per connection, to FILE on exit\n"
         "                     (without it nothing received is kept)\n"
         "  --record-limit N   keep at most N bytes per connection in the transcript\n"
         "  --answer-delay MS  hold every answer of the command port, every FTP reply and\n"
         "                     every FTP data connection MS milliseconds before it goes\n"
         "                     out, as a network's round trip would (0 to 60000; default 0)\n"
         "  --fault NAME       misbehave as NAME (may be given more than once)\n"
         "  --help             show this text\n"
         "\n"
         "faults:\n";
  for (const auto& fault : sim::KnownFaults()) {
    std::string name = fault.name;
    out << "  " << name << std::string(name.size() < 22 ? 22 - name.size() : 1, ' ')
        << fault.description << "\n";
  }
}

// Exit status 2 marks a command-line mistake, apart from 1, which main returns when the simulator
// cannot start.
int UsageError(const std::string& message) {
  std::cerr << "qv450-sim: " << message << "\n"
            << "Try 'qv450-sim --help' for more information.\n";
  return 2;
}

// Only names in KnownFaults are accepted, so a misspelt --fault stops the program here instead of
// being silently ignored.
bool KnownFault(const std::string& name) {
  for (const auto& fault : sim::KnownFaults())
    if (name == fault.name) return true;
  return false;
}

}  // namespace

// Signals are blocked first, then options are parsed and checked, the simulator is started, and
// the thread waits for a termination signal before it stops the simulator.
int main(int argc, char** argv) {
  // Before any thread starts: the termination signals are taken by sigwait below.
  platform::BlockTerminationSignals();

  sim::Options options;
  options.systemFolder = true;  // its drive is a QV450's: SYSTEM is there from the start
  bool haveAddress = false;
  bool haveDrive = false;
  // "--version" with nothing else asks for this program's version, as it does of
  // every program; with a value it sets the version the simulated instrument reports.
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::cout << "qv450-sim " << kToolVersion << "\n";
    return 0;
  }
  // "--help" or "-h" anywhere ends parsing with the help text, even after options that would later
  // be refused.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      PrintHelp(std::cout);
      return 0;
    }
    std::string value;
    std::size_t eq = arg.find('=');
    // A value comes either after "=" ("--idn=X" gives arg "--idn" and value "X") or from the next
    // argument, which is then skipped. Only arguments starting with "--" are split at "=", so
    // "a=b" still takes the following argument as its value.
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      return UsageError(arg.rfind("--", 0) == 0 ? "option " + arg + " needs a value"
                                                : "unexpected argument " + arg);
    }
    if (arg == "--address") {
      options.address = value;
      haveAddress = true;
    } else if (arg == "--drive") {
      options.drive = value;
      haveDrive = true;
    } else if (arg == "--idn") {
      options.idn = value;
    } else if (arg == "--version") {
      options.version = value;
    } else if (arg == "--used") {
      options.used = value;
    } else if (arg == "--free") {
      options.free = value;
    } else if (arg == "--transcript") {
      options.transcriptFile = value;
      options.keepTranscript = true;
    } else if (arg == "--record-limit") {
      // At most 18 digits keeps the number below 2^64, so stoull can neither throw nor overflow;
      // signs, blanks and an empty value are refused by the digit test.
      if (value.empty() || value.size() > 18 ||
          value.find_first_not_of("0123456789") != std::string::npos)
        return UsageError("--record-limit needs a number of bytes");
      options.recordLimit = std::stoull(value);
    } else if (arg == "--answer-delay") {
      // The five-digit limit lets stoul run without throwing before the range check; "60001" and
      // "99999" pass the digit test but are refused.
      if (value.empty() || value.size() > 5 ||
          value.find_first_not_of("0123456789") != std::string::npos || std::stoul(value) > 60000)
        return UsageError("--answer-delay needs a number of milliseconds from 0 to 60000");
      options.answerDelay = std::chrono::milliseconds(std::stoul(value));
    } else if (arg == "--fault") {
      if (!KnownFault(value)) return UsageError("unknown fault " + value);
      options.faults.insert(value);
    } else {
      return UsageError("unknown option " + arg);
    }
  }
  // These checks follow the loop so that options may come in any order.
  if (!haveAddress) return UsageError("--address is required");
  if (!haveDrive) return UsageError("--drive is required");
  std::error_code ec;
  // The error_code form does not throw: a missing or unreadable path just yields false and the
  // usage error.
  if (!std::filesystem::is_directory(options.drive, ec))
    return UsageError("--drive " + options.drive + " is not a folder");

  sim::Simulator simulator(options);
  std::string error;
  // Start can fail when the SYSTEM folder cannot be made or a port cannot be bound; the reason is
  // in `error`.
  if (!simulator.Start(error)) {
    std::cerr << "qv450-sim: " << error << "\n";
    return 1;
  }
  std::cout << "qv450-sim: listening on " << options.address << " (ports 5000 and 21), drive "
            << options.drive << std::endl;
  // Blocks until SIGTERM or SIGINT. Stop then joins the accept threads, shuts down open sessions,
  // waits for every connection thread and writes the transcript file.
  platform::WaitForTerminationSignal();
  simulator.Stop();
  return 0;
}
