// Whether a standard stream is an interactive terminal (a progress display is drawn
// only there).
#pragma once

namespace platform {

enum class StdStream { Output, Error };
bool IsTerminal(StdStream stream);

}  // namespace platform
