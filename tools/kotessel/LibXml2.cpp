#include "LibXml2.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace kotessel::cli {

namespace {

template <typename F>
void resolve(void* library, const char* name, F& out) {
  out = reinterpret_cast<F>(::dlsym(library, name));
  if (out == nullptr) throw std::runtime_error(std::string(KOTESSEL_LIBXML2_SONAME ": no ") + name);
}

LibXml2 load() {
  // Never closed: libxml2 keeps global state for as long as the process runs.
  void* library = ::dlopen(KOTESSEL_LIBXML2_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) throw std::runtime_error(std::string("cannot load ") + ::dlerror());
  LibXml2 x;
  resolve(library, "xmlGetUTF8Char", x.getUTF8Char);
  resolve(library, "xmlCopyCharMultiByte", x.copyCharMultiByte);
  resolve(library, "xmlSetGenericErrorFunc", x.setGenericErrorFunc);
  resolve(library, "xmlOutputBufferCreateIO", x.outputBufferCreateIO);
  resolve(library, "xmlOutputBufferClose", x.outputBufferClose);
  resolve(library, "xmlNewTextWriter", x.newTextWriter);
  resolve(library, "xmlFreeTextWriter", x.freeTextWriter);
  resolve(library, "xmlTextWriterStartDocument", x.startDocument);
  resolve(library, "xmlTextWriterEndDocument", x.endDocument);
  resolve(library, "xmlTextWriterStartElement", x.startElement);
  resolve(library, "xmlTextWriterEndElement", x.endElement);
  resolve(library, "xmlTextWriterWriteAttribute", x.writeAttribute);
  resolve(library, "xmlTextWriterWriteString", x.writeString);
  resolve(library, "xmlTextWriterWriteRaw", x.writeRaw);
  resolve(library, "xmlTextWriterWriteRawLen", x.writeRawLen);
  resolve(library, "xmlTextWriterFlush", x.flush);
  return x;
}

}  // namespace

const LibXml2& LibXml2::get() {
  static const LibXml2 library = load();
  return library;
}

}  // namespace kotessel::cli
