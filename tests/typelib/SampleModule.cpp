// A module that carries nothing but resources: the sample type library, a script and a string.
#include "kocom/kocom.h"

extern "C" KOCOM_API int SampleModuleMarker() { return 1; }
