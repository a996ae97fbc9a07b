#include "ClassRegistration.h"

#include <string>

#include "kocom/atl/Atl.h"

namespace kofw {
namespace {

const char16_t kScript[] =
    u"HKCR\n"
    u"{\n"
    u"  NoRemove CLSID\n"
    u"  {\n"
    u"    ForceRemove '%CLSID%' = s '%NAME% Class'\n"
    u"    {\n"
    u"      ProgID = s '%PROGID%'\n"
    u"      InprocServer32 = s '%MODULE%'\n"
    u"      {\n"
    u"        val ThreadingModel = s 'Both'\n"
    u"      }\n"
    u"    }\n"
    u"  }\n"
    u"  ForceRemove '%PROGID%' = s '%NAME% Class'\n"
    u"  {\n"
    u"    CLSID = s '%CLSID%'\n"
    u"  }\n"
    u"}\n";

}  // namespace

HRESULT UpdateClassRegistry(bool reg, REFCLSID clsid, LPCOLESTR className) {
  try {
    OLECHAR clsidText[40];
    if (StringFromGUID2(clsid, clsidText, 40) == 0) return E_FAIL;
    std::u16string progId = u"KoFramework.";
    progId += className;
    progId += u".1";
    return kocom::atl::ThisModule().UpdateRegistryFromString(
        kScript, reg, {{u"CLSID", clsidText}, {u"PROGID", progId.c_str()}, {u"NAME", className}});
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace kofw
