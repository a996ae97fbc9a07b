// The platform declares these itself.
#pragma once

#include "kocom/types.h"
