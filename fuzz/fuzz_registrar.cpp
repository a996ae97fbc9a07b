// A registration script with its replacement variables: the first line holds NAME=VALUE pairs
// separated by ';', the rest is the script. It is registered and then unregistered against an
// empty store, so every input starts from the same registry.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzScratch.h"
#include "kocom/atl/Registrar.h"
#include "kocom/kocom.h"

using kotessel::fuzz::FuzzScratch;
using kotessel::fuzz::Widen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string store = FuzzScratch::instance().folder() + "/registry";
  static const bool ready = setenv("KOCOM_REGISTRY", store.c_str(), 1) == 0;
  if (!ready) std::abort();
  unlink(store.c_str());

  const std::u16string text = Widen(data, size);
  const size_t eol = text.find(u'\n');
  const std::u16string vars = eol == std::u16string::npos ? std::u16string() : text.substr(0, eol);
  const std::u16string script = eol == std::u16string::npos ? text : text.substr(eol + 1);

  kocom::atl::Registrar registrar;
  for (size_t start = 0; start < vars.size();) {
    size_t end = vars.find(u';', start);
    if (end == std::u16string::npos) end = vars.size();
    const std::u16string pair = vars.substr(start, end - start);
    const size_t eq = pair.find(u'=');
    if (eq != std::u16string::npos) {
      const std::u16string name = pair.substr(0, eq), value = pair.substr(eq + 1);
      registrar.AddReplacement(name.c_str(), value.c_str());
    }
    start = end + 1;
  }
  if (SUCCEEDED(registrar.StringRegister(script.c_str()))) registrar.StringUnregister(script.c_str());
  return 0;
}
