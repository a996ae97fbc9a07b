#include "HostError.h"

#include <stdexcept>

#include "UsageError.h"
#include "ServerClient.h"
#include "dvmeta/WavReader.h"

namespace kotessel::python {

namespace py = pybind11;

namespace {

PyObject* errorType = nullptr;

void raise(const std::string& text, const cli::ServerFault& fault) {
  py::object e = py::reinterpret_borrow<py::object>(errorType)(text);
  const bool server = FAILED(fault.hr);
  e.attr("message") = server && !fault.description.empty() ? fault.description : text;
  e.attr("source") = server && !fault.source.empty() ? py::object(py::str(fault.source)) : py::none();
  e.attr("hresult") = server ? py::object(py::int_(static_cast<uint32_t>(fault.hr))) : py::none();
  PyErr_SetObject(errorType, e.ptr());
}

}  // namespace

void RegisterErrors(py::module_& m) {
  errorType = PyErr_NewExceptionWithDoc(
      "kotessel.Error",
      "A failure of the server or of the file: message (the server's own words where it gave them), "
      "source (the server's ProgID, or None) and hresult (the HRESULT as an unsigned number, or None "
      "for a failure found by the host).",
      PyExc_RuntimeError, nullptr);
  m.attr("Error") = py::handle(errorType);
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const py::builtin_exception&) {
      throw;  // pybind11's own (StopIteration, ...), which its translator raises
    } catch (const cli::ServerError& e) {
      std::string text = e.what();
      const auto& fault = e.fault();
      // The host names what the file system knows; the server's own words go with them.
      if (FAILED(fault.hr) && text.find(fault.text()) == std::string::npos)
        text += " (the server: " + fault.text() + ")";
      raise(text, fault);
    } catch (const cli::UsageError& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::invalid_argument& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::runtime_error& e) {
      raise(e.what(), cli::ServerFault{});
    }
  });
}

}  // namespace kotessel::python
