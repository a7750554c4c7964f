/*
 * Reports whether stdout or, for any other stream, stderr is a terminal.
 */
#include "platform/terminal.h"

#include <io.h>
#include <stdio.h>

namespace platform {

bool IsTerminal(StdStream stream) {
  return ::_isatty(::_fileno(stream == StdStream::Output ? stdout : stderr)) != 0;
}

}  // namespace platform
