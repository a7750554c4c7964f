#include "app/cli/cli_json.h"

#include <cstdio>

#include "app/cli/output_files.h"
#include "app/cli/run_results.h"
#include "platform/files.h"
#include "runlog/run_log.h"

namespace cli {
namespace {

// The length of the UTF-8 sequence that starts at text[i], or 0 when none does there
// (a stray continuation byte, a truncated or overlong sequence, a surrogate, a code
// point above U+10FFFF).
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length;
  unsigned min;
  unsigned code;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, min = 0x80, code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, min = 0x800, code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, min = 0x10000, code = lead & 0x07u;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (byte(i + k) & 0x3Fu);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

std::string Unicode(unsigned char c) {
  char text[8];
  std::snprintf(text, sizeof text, "\\u%04x", c);
  return text;
}

// Milliseconds as seconds with three decimals. Whole-number arithmetic: no locale can
// turn the point into a comma.
std::string Milliseconds(long long ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%03lld", ms / 1000, ms % 1000);
  return text;
}
using runlog::Tenths;

std::string StringOrNull(const std::string& text) {
  return text.empty() ? "null" : JsonString(text);
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string json = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      if (std::size_t length = Utf8Length(text, i); length > 0) {
        json.append(text.substr(i, length));
        i += length;
      } else {
        json += Unicode(c);
        ++i;
      }
      continue;
    }
    switch (c) {
      case '"': json += "\\\""; break;
      case '\\': json += "\\\\"; break;
      case '\b': json += "\\b"; break;
      case '\f': json += "\\f"; break;
      case '\n': json += "\\n"; break;
      case '\r': json += "\\r"; break;
      case '\t': json += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F)
          json += Unicode(c);
        else
          json += static_cast<char>(c);
    }
    ++i;
  }
  return json + "\"";
}

std::string FormatJson(const std::vector<BatchRow>& rows) {
  std::string json = "[";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const BatchRow& r = rows[i];
    // A run reports what it sent; a check what the copy would send, once it is ready.
    const bool figures = r.check ? r.forecast.has_value() : !r.identity.empty();
    const int files = r.check && r.forecast ? r.forecast->files : r.files;
    const std::uint64_t bytes = r.check && r.forecast ? r.forecast->bytes : r.bytes;
    json += i == 0 ? "\n  {" : ",\n  {";
    json += "\"address\": " + JsonString(r.address);
    if (!r.host.empty()) json += ", \"host\": " + JsonString(r.host);
    json += ", \"identity\": " + StringOrNull(r.identity);
    json += ", \"version\": " + StringOrNull(r.version);
    json += ", \"used\": " + (r.used ? std::to_string(*r.used) : "null");
    json += ", \"free\": " + (r.free ? std::to_string(*r.free) : "null");
    json += ", \"files\": " + (figures ? std::to_string(files) : "null");
    json += ", \"bytes\": " + (figures ? std::to_string(bytes) : "null");
    json += ", \"seconds\": " + Milliseconds(r.time.count());
    json += ", \"result\": " + JsonString(ResultWord(r));
    json += ", \"message\": " + StringOrNull(r.message);
    json += ", \"exit\": " + std::to_string(r.status);
    if (r.check) {
      json += ", \"estimate_seconds\": " + (r.forecast ? Tenths(r.forecast->seconds) : "null");
      json += ", \"round_trip_ms\": " + (r.forecast ? Tenths(r.forecast->roundTripMs) : "null");
      // Files the drive holds byte for byte: a check for --only-changed does not count
      // them among those it would send.
      json += ", \"unchanged\": " + (r.forecast ? std::to_string(r.forecast->unchanged) : "null");
    }
    // A run says how its files were found on the drive: the weakest check any of
    // them had; a check writes nothing.
    // and what it wrote: files sent, files found unchanged (--only-changed), and
    // whether the drive was changed at all (a folder made, a file begun).
    if (!r.check) {
      json += ", \"verified\": " +
              (r.verified ? JsonString(upgrade::CheckLevelName(*r.verified)) : std::string("null"));
      json += ", \"sent\": " + std::to_string(r.writes.sent);
      json += ", \"unchanged\": " + std::to_string(r.writes.unchanged);
      json += ", \"changed\": " + std::string(r.writes.changed ? "true" : "false");
    }
    json += "}";
  }
  return json + (rows.empty() ? "]\n" : "\n]\n");
}

int DeliverJson(const Options& options, const std::vector<BatchRow>& rows, std::ostream& document,
                std::ostream& err, int status) {
  if (!options.jsonFile) return status;
  const std::string text = FormatJson(rows);
  if (options.JsonToStandardOutput()) {
    // Standard output may be a pipe whose reader has gone: the document is lost then,
    // which a scheduler must not take for a clean run.
    document << text << std::flush;
    if (document) return status;
    err << "qvupgrade-cli: cannot write the JSON document to standard output" << std::endl;
    return status == kExitCompleted ? kExitFailed : status;
  }
  std::string reason;
  if (ReplaceFileContent(*options.jsonFile, text, reason)) return status;
  err << "qvupgrade-cli: cannot write the JSON document \"" << *options.jsonFile << "\": " << reason
      << std::endl;
  return status == kExitCompleted ? kExitFailed : status;
}

}  // namespace cli
