// Checks every COM contract test makes: an object's reference count and its interface table.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "kocom/unknwn.h"

namespace kotest {

// Reference count of an object, read through an AddRef/Release pair.
ULONG RefCount(IUnknown* p);

// Every IID in `answered` gives S_OK and a pointer, every IID in `refused` E_NOINTERFACE and
// null; the failure names each IID that broke the table.
::testing::AssertionResult AnswersInterfaces(IUnknown* obj, std::initializer_list<const IID*> answered,
                                             std::initializer_list<const IID*> refused);

}  // namespace kotest
