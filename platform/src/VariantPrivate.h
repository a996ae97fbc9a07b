// Helpers shared by the VARIANT sources.
#pragma once

#include "kocom/oaidl.h"

namespace kocom::detail {

bool isValueType(VARTYPE vt);
bool isValidVariantType(VARTYPE vt);

}  // namespace kocom::detail
