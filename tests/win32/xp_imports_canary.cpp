// A program that imports GetTickCount64 from KERNEL32 as any program built for
// Windows Vista would. It does not use the platform layer, whose own slot for that
// import would take the kernel32 one's place: xp_imports.sh must refuse it, which
// shows that the check reads the import tables it is meant to.
#include <windows.h>

int main() { return ::GetTickCount64() == 0 ? 1 : 0; }
