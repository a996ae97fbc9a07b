// Registry entries of a framework class: CLSID key with its ProgID "KoFramework.<name>.1",
// InprocServer32 naming this module with ThreadingModel "Both", and the ProgID key.
#pragma once

#include "kocom/types.h"

namespace kofw {

HRESULT UpdateClassRegistry(bool reg, REFCLSID clsid, LPCOLESTR className);

}  // namespace kofw
