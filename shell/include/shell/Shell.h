// The COM shell pieces of the server's classes in one include.
#pragma once

#include "shell/ClassInfo.h"
#include "shell/ConnectionPoints.h"
#include "shell/ErrorTable.h"
#include "shell/ObjectLock.h"
#include "shell/ObjectMutex.h"
#include "shell/ReportError.h"
#include "shell/SupportErrorInfo.h"
#include "shell/TypeInfo.h"
