// The text of any socket error code: always one printable line.
#include <cstdint>
#include <cstring>
#include <string>

#include "instrument/socket_errors.h"
#include "platform/socket.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  int code;
  // The first four bytes become the code in the host's byte order; extra bytes are ignored.
  std::memcpy(&code, data, 4);
  const char* text = SocketErrorText(code);
  if (text == nullptr || *text == '\0') __builtin_trap();
  for (const char* p = text; *p; ++p)
    if (static_cast<unsigned char>(*p) < 0x20) __builtin_trap();
  // The texts of codes mapped from errno and resolver values are only fetched, not checked; a
  // crash in either mapping still stops the fuzzer.
  SocketErrorText(platform::SocketErrorFromErrno(code));
  SocketErrorText(platform::SocketErrorFromResolver(code));
  return 0;
}
