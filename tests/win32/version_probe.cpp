// Prints the run log's line about the system (platform::OsDescription), which holds
// the version GetVersionExA reports to this program. Built with a manifest that
// declares Windows 8.1 and 10 (version_probe.manifest): reported_version.sh runs it
// beside qvupgrade-cli.exe to show that a manifest with supportedOS entries is told
// another version, so the programs' manifest must not have them.
#include <cstdio>

#include "platform/os_version.h"

int main() {
  std::printf("%s\n", platform::OsDescription().c_str());
  return 0;
}
