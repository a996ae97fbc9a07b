// Everything a module or host of the runtime includes.
#pragma once

#include "kocom/types.h"
#include "kocom/unknwn.h"
#include "kocom/oaidl.h"
#include "kocom/ocidl.h"
#include "kocom/combase.h"
#include "kocom/oleauto.h"
#include "kocom/winbase.h"
#include "kocom/winreg.h"
#include "kocom/atl/ComPtr.h"
#include "kocom/atl/BStr.h"
