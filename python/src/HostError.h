// The C++ side's failures as Python sees them: kotessel.Error (with the server's message, its
// source and the HRESULT) for what the server or the file refused, ValueError for arguments.
#pragma once

#include <pybind11/pybind11.h>

namespace kotessel::python {

// Defines kotessel.Error in `m` and translates the host's exceptions into it.
void RegisterErrors(pybind11::module_& m);

}  // namespace kotessel::python
