// Per-thread last error, as the Win32 calls set it.
#include "kocom/winbase.h"

namespace {
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

STDAPI_(DWORD) GetLastError() { return t_lastError; }
STDAPI_(void) SetLastError(DWORD err) { t_lastError = err; }
