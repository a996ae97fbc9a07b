#include "ClassRegistration.h"

#include <string>

#include "kocom/atl/Atl.h"

namespace kofw {
namespace {

const OLECHAR kScript[] = OLESTR("HKCR\n") OLESTR("{\n") OLESTR("  NoRemove CLSID\n") OLESTR("  {\n")
    OLESTR("    ForceRemove '%CLSID%' = s '%NAME% Class'\n") OLESTR("    {\n") OLESTR("      ProgID = s '%PROGID%'\n")
        OLESTR("      InprocServer32 = s '%MODULE%'\n") OLESTR("      {\n")
            OLESTR("        val ThreadingModel = s 'Both'\n") OLESTR("      }\n") OLESTR("    }\n") OLESTR("  }\n")
                OLESTR("  ForceRemove '%PROGID%' = s '%NAME% Class'\n") OLESTR("  {\n")
                    OLESTR("    CLSID = s '%CLSID%'\n") OLESTR("  }\n") OLESTR("}\n");

}  // namespace

HRESULT UpdateClassRegistry(bool reg, REFCLSID clsid, LPCOLESTR className) {
  try {
    OLECHAR clsidText[40];
    if (StringFromGUID2(clsid, clsidText, 40) == 0) return E_FAIL;
    kocom::OleString progId = OLESTR("KoFramework.");
    progId += className;
    progId += OLESTR(".1");
    return kocom::atl::ThisModule().UpdateRegistryFromString(
        kScript, reg, {{OLESTR("CLSID"), clsidText}, {OLESTR("PROGID"), progId.c_str()}, {OLESTR("NAME"), className}});
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace kofw
