// UTF-8 inside the programs, UTF-16 at the Windows calls: the one place that converts
// between them. Used by the Windows back end of this layer and by the Windows dialog.
#pragma once

#include <string>

namespace platform::win32 {

// UTF-8 to UTF-16 for a wide-character call. A byte that begins no valid UTF-8
// sequence is dropped or replaced, as the system's conversion does (such a text
// cannot name an existing file anyway).
std::wstring Widen(const std::string& utf8);
// UTF-16 from a wide-character call to UTF-8; `length` in UTF-16 units, or -1 up to
// the terminating zero.
std::string Utf8(const wchar_t* text, int length = -1);
inline std::string Utf8(const std::wstring& text) {
  return Utf8(text.c_str(), static_cast<int>(text.size()));
}

}  // namespace platform::win32
