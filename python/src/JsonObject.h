// The CLI's JSON values (the keys of its --json output) as Python dicts, lists and numbers.
#pragma once

#include <pybind11/pybind11.h>

#include "MetaReport.h"

namespace kotessel::python {

pybind11::object ToPython(const cli::Json& j);

}  // namespace kotessel::python
