#include "platform/win32/windows_api.h"

#include <cstdlib>

#include "app/package_option.h"
#include "app/win32/win32_main.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  return qvwin::RunProgram(instance, app::PackageFolderOption(__argc, __argv));
}
