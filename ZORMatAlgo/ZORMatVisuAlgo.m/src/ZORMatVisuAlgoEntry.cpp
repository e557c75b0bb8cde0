// The library's marker and its dynamic-library entry point.
#include "ZORMatVisuAlgoExport.h"

extern "C" int VELDRANE_PYX2_INTERNAL_ZORMatVisuAlgo() { return 1; }

#if defined(_WIN32)
#include <windows.h>

// Thread attach and detach notifications are of no use to the library and
// cost every thread of the host a call: turn them off, do nothing else.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH)
    DisableThreadLibraryCalls(instance);
  return TRUE;
}
#endif
