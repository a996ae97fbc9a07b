#include "KoStreamVideoFormat.h"

#include "ClassRegistration.h"

namespace kofw {

HRESULT KoStreamVideoFormat::UpdateRegistry(bool reg) {
  return UpdateClassRegistry(reg, CLSID_KoStreamVideoFormat, OLESTR("KoStreamVideoFormat"));
}

}  // namespace kofw
