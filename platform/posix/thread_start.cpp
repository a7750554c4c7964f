/*
 * Runs a function on a new detached thread, and returns false instead of throwing when no thread
 * can be made.
 */
#include <system_error>
#include <thread>

#include "platform/thread.h"

namespace platform {

bool StartDetachedThread(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace platform
