#include "app/cli/output_files.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>

#include "platform/files.h"
#include "platform/socket.h"

namespace cli {
namespace {

struct NamedFile {
  std::string option;  // "--json", "--log", "--log-dir", "--ip-file"
  std::string path;
};

// What makes two names one file: its identity where it exists, else the absolute
// path that its link leads to.
std::string SameFileKey(const std::string& path) {
  platform::FolderId id;
  if (platform::IdentityOfPath(path, id))
    return "id " + std::to_string(id.volume) + ":" + std::to_string(id.index);
  std::error_code ignored;
  return "path " +
         std::filesystem::absolute(platform::LinkTarget(path), ignored).lexically_normal().string();
}

bool IsJson(const NamedFile& f) { return f.option == "--json"; }

// Why `f` cannot be an output ("" when it can be).
std::string TargetProblem(const NamedFile& f) {
  const std::string named = f.option + " \"" + f.path + "\"";
  switch (platform::KindOfPath(f.path)) {
    case platform::PathKind::kFolder:
      return named + " is a folder, not a file";
    case platform::PathKind::kOther:
      return named + " is not a regular file" +
             (IsJson(f) ? " (--json - writes the document to standard output)" : "");
    case platform::PathKind::kUnreadable:
      return named + " cannot be looked at";
    case platform::PathKind::kFile:
    case platform::PathKind::kMissing:
      break;
  }
  const std::string folder = FolderOfFile(platform::LinkTarget(f.path));
  const std::string cannot = IsJson(f) ? "cannot write the JSON document \"" + f.path + "\""
                                       : "cannot write the log \"" + f.path + "\"";
  // A log is appended to: an existing one must open for appending (which changes
  // nothing), a new one needs its folder, made now, to take a file. The document
  // replaces its target through a temporary file in the same folder.
  if (!IsJson(f) && platform::KindOfPath(f.path) == platform::PathKind::kFile) {
    std::FILE* file = platform::OpenForAppending(f.path);
    if (file == nullptr) return cannot;
    std::fclose(file);
    return "";
  }
  if (!IsJson(f) && !platform::MakeFolders(folder)) return cannot;
  std::string temporary;
  std::FILE* probe = CreateTemporaryIn(folder, temporary);
  if (probe == nullptr) return cannot;
  std::fclose(probe);
  platform::RemoveFile(temporary);
  return "";
}

}  // namespace

std::vector<std::string> LogFilesOf(const Options& options) {
  if (options.logFile) return {*options.logFile};
  if (!options.logDir) return {};
  std::vector<std::string> files;
  const auto add = [&](std::uint32_t address) {
    files.push_back(platform::JoinPath(*options.logDir, platform::DottedAddress(address) + ".log"));
  };
  if (options.IsBatch()) {
    for (std::uint32_t a : options.instruments) add(a);
  } else {
    add(options.address);
  }
  return files;
}

std::string FolderOfFile(const std::string& path) {
#ifdef _WIN32
  const std::size_t separator = path.find_last_of("\\/");
#else
  const std::size_t separator = path.rfind('/');
#endif
  if (separator == std::string::npos) return ".";
  return separator == 0 ? path.substr(0, 1) : path.substr(0, separator);
}

std::FILE* CreateTemporaryIn(const std::string& folder, std::string& path) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937 random(seed());
  std::uniform_int_distribution<int> letter(0, static_cast<int>(sizeof kLetters) - 2);
  // Another program's file under the same name is stepped round; after a hundred
  // names taken in a row the folder is not one to write in.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = ".qv-";
    for (int i = 0; i < 6; ++i) name += kLetters[letter(random)];
    path = platform::JoinPath(folder, name + ".tmp");
    errno = 0;
    if (std::FILE* file = platform::CreateNewFile(path)) return file;
    if (errno != EEXIST) break;
  }
  path.clear();
  return nullptr;
}

bool ReplaceFileContent(const std::string& target, const std::string& text, std::string& reason) {
  const std::string real = platform::LinkTarget(target);
  const platform::PathKind kind = platform::KindOfPath(real);
  // Looked at before the run; looked at again, as the run may have taken hours.
  if (kind != platform::PathKind::kFile && kind != platform::PathKind::kMissing) {
    reason = "it is not a regular file";
    return false;
  }
  std::string temporary;
  std::FILE* file = CreateTemporaryIn(FolderOfFile(real), temporary);
  if (file == nullptr) {
    reason = "no file can be made beside it";
    return false;
  }
  bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  written = std::fflush(file) == 0 && written;
  written = std::fclose(file) == 0 && written;
  if (written && platform::RenameOver(temporary, real)) return true;
  reason = written ? platform::LastFileError() : "the temporary file cannot be written";
  platform::RemoveFile(temporary);
  return false;
}

bool CheckOutputFiles(const Options& options, std::string& error) {
  std::vector<NamedFile> outputs;
  if (options.jsonFile && !options.JsonToStandardOutput())
    outputs.push_back({"--json", *options.jsonFile});
  for (const std::string& log : LogFilesOf(options))
    outputs.push_back({options.logFile ? "--log" : "--log-dir", log});
  for (const NamedFile& f : outputs) {
    error = TargetProblem(f);
    if (!error.empty()) return false;
  }
  std::vector<NamedFile> named = outputs;
  if (options.instrumentFile) named.push_back({"--ip-file", *options.instrumentFile});
  std::vector<std::string> keys;
  for (const NamedFile& f : named) keys.push_back(SameFileKey(f.path));
  // Standard output or error redirected into a file that an option names too (such
  // as --json /dev/stdout): the document would be renamed over the status lines.
  for (const bool output : {true, false}) {
    platform::FolderId id;
    if (!platform::IdentityOfStandardStream(output, id)) continue;
    const std::string stream = "id " + std::to_string(id.volume) + ":" + std::to_string(id.index);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      if (keys[i] != stream) continue;
      error = outputs[i].option + " \"" + outputs[i].path + "\" is standard " +
              (output ? "output" : "error") + ", where the program writes already" +
              (IsJson(outputs[i]) ? " (--json - writes the document to standard output)" : "");
      return false;
    }
  }
  for (std::size_t i = 0; i < named.size(); ++i) {
    for (std::size_t j = i + 1; j < named.size(); ++j) {
      if (keys[i] != keys[j]) continue;
      error = named[i].option + " and " + named[j].option + " name the same file \"" +
              named[j].path + "\"";
      return false;
    }
  }
  return true;
}

}  // namespace cli
