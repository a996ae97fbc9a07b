#include "shell/ReportError.h"

#include "kocom/atl/ErrorInfo.h"

namespace kotessel::shell {

HRESULT ReportError(uint32_t code, REFCLSID clsid, REFIID iid) noexcept {
  if (code == 0) return S_OK;
  const ErrorRow& row = LookupError(code);
  // Publishing may fail (no error object); the caller still gets the table's HRESULT.
  kocom::atl::SetErrorInfoFor(clsid, iid, row.message);
  return row.hr;
}

}  // namespace kotessel::shell
