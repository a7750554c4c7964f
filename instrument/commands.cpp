#include "instrument/commands.h"

namespace instrument::commands {

namespace {

// The instrument takes every path and name of its commands in double quotes.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

std::string ChangeDirectory(const std::string& folder) { return "mmem:cdir " + Quoted(folder); }

std::string MakeDirectory(const std::string& name) { return "mmem:mdir " + Quoted(name); }

std::string WriteBlockHeader(const std::string& remotePath, std::uint64_t size) {
  // "#", the count of length digits (one digit), then the length itself.
  const std::string length = std::to_string(size);
  return "mmem:data " + Quoted(remotePath) + ",#" + std::to_string(length.size()) + length;
}

std::string ReadBack(const std::string& remotePath) { return "mmem:data? " + Quoted(remotePath); }

}  // namespace instrument::commands
