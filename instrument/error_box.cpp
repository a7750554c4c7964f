#include "instrument/error_box.h"

#include "platform/interrupt.h"
#include "platform/ui.h"

int ShowError(const std::string& text, unsigned type) {
  // After an interrupt every failure is the interrupt's, which the run reports once.
  if (platform::InterruptRequested()) return platform::IDOK;
  // The stop sound, whatever the box's own icon.
  platform::Ui().Beep(platform::MB_ICONHAND);
  return platform::AppMessageBox(text, type);
}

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

int ShowError(int stringId, unsigned type) { return ShowError(LoadStringResource(stringId), type); }
