#include "LibXml2.h"

#include "dvmeta/LoadedLibrary.h"

namespace kotessel::cli {

namespace {

LibXml2 load() {
  // Never closed: libxml2 keeps global state for as long as the process runs.
  const dvmeta::LoadedLibrary library(KOTESSEL_LIBXML2_SONAME);
  LibXml2 x;
  library.resolve("xmlGetUTF8Char", x.getUTF8Char);
  library.resolve("xmlCopyCharMultiByte", x.copyCharMultiByte);
  library.resolve("xmlSetGenericErrorFunc", x.setGenericErrorFunc);
  library.resolve("xmlOutputBufferCreateIO", x.outputBufferCreateIO);
  library.resolve("xmlOutputBufferClose", x.outputBufferClose);
  library.resolve("xmlNewTextWriter", x.newTextWriter);
  library.resolve("xmlFreeTextWriter", x.freeTextWriter);
  library.resolve("xmlTextWriterStartDocument", x.startDocument);
  library.resolve("xmlTextWriterEndDocument", x.endDocument);
  library.resolve("xmlTextWriterStartElement", x.startElement);
  library.resolve("xmlTextWriterEndElement", x.endElement);
  library.resolve("xmlTextWriterWriteAttribute", x.writeAttribute);
  library.resolve("xmlTextWriterWriteString", x.writeString);
  library.resolve("xmlTextWriterWriteRaw", x.writeRaw);
  library.resolve("xmlTextWriterWriteRawLen", x.writeRawLen);
  library.resolve("xmlTextWriterFlush", x.flush);
  return x;
}

}  // namespace

const LibXml2& LibXml2::get() {
  static const LibXml2 library = load();
  return library;
}

}  // namespace kotessel::cli
