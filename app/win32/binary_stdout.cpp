// Standard output and error in binary mode: the C runtime's text mode would turn
// every "\n" of the status lines into "\r\n", and a script comparing the output of
// the Windows program with the Linux one (or with a file) would see other bytes.
// Linked into the terminal program only; runs before main.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>

namespace {

struct BinaryStandardStreams {
  BinaryStandardStreams() {
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
  }
} g_binaryStandardStreams;

}  // namespace
