#include "dvmeta/LoadedLibrary.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace dvmeta {

LoadedLibrary::LoadedLibrary(const char* soname) : soname_(soname), handle_(::dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
  if (handle_ == nullptr) throw std::runtime_error(std::string("cannot load ") + ::dlerror());
}

void* LoadedLibrary::symbol(const char* name) const {
  void* found = ::dlsym(handle_, name);
  if (found == nullptr) throw std::runtime_error(std::string(soname_) + ": no " + name);
  return found;
}

}  // namespace dvmeta
