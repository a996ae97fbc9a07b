// A loadable module that is no COM server: it lacks DllGetClassObject.
#include "kocom/kocom.h"

extern "C" KOCOM_API int KoTestNotAServer() { return 1; }
