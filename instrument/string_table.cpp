/*
 * Gives the fixed English text for the two known string ids, and an empty string for any other.
 */
#include "instrument/string_table.h"

std::string LoadStringResource(int stringId) {
  switch (stringId) {
    case IDS_SOCKETS_INIT_FAILED:
      return "Windows sockets initialization failed.";
    case IDS_CANNOT_READ_FILE:
      return "Can not read the file.";
    default:
      return "";
  }
}
