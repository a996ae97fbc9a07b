#include "JsonObject.h"

namespace kotessel::python {

namespace py = pybind11;

py::object ToPython(const cli::Json& j) {
  switch (j.type()) {
    case cli::Json::value_t::null: return py::none();
    case cli::Json::value_t::boolean: return py::bool_(j.get<bool>());
    case cli::Json::value_t::number_integer: return py::int_(j.get<int64_t>());
    case cli::Json::value_t::number_unsigned: return py::int_(j.get<uint64_t>());
    case cli::Json::value_t::number_float: return py::float_(j.get<double>());
    case cli::Json::value_t::string: return py::str(j.get_ref<const std::string&>());
    case cli::Json::value_t::array: {
      py::list list;
      for (const auto& v : j) list.append(ToPython(v));
      return list;
    }
    case cli::Json::value_t::object: {
      py::dict dict;
      for (const auto& [k, v] : j.items()) dict[py::str(k)] = ToPython(v);
      return dict;
    }
    default: return py::none();
  }
}

}  // namespace kotessel::python
