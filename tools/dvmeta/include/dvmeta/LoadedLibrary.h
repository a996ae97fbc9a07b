// A shared library opened when a command first needs it, never closed (its state may live to the
// end of the process), and its calls looked up by name.
#pragma once

namespace dvmeta {

class LoadedLibrary {
 public:
  // Throws std::runtime_error ("cannot load ...") when the library cannot be opened.
  explicit LoadedLibrary(const char* soname);

  // Throws std::runtime_error ("<soname>: no <name>") when the library lacks the call.
  template <typename F>
  void resolve(const char* name, F& out) const {
    out = reinterpret_cast<F>(symbol(name));
  }

 private:
  void* symbol(const char* name) const;

  const char* soname_;
  void* handle_;
};

}  // namespace dvmeta
