// Everything a COM class or module built on the ATL-style pieces includes.
#pragma once

#include "kocom/kocom.h"
#include "kocom/atl/CatchReturn.h"
#include "kocom/atl/ComModule.h"
#include "kocom/atl/ComObject.h"
#include "kocom/atl/ClassFactory.h"
#include "kocom/atl/Registrar.h"
#include "kocom/atl/ErrorInfo.h"
#include "kocom/atl/ConnectionPoints.h"
#include "kocom/atl/DispatchNothing.h"
