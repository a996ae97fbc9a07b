// libxml2, loaded on first use: only `check --xml` writes XML, and loading the library (with the
// ICU libraries it brings) at start cost every command some 2 ms. The calls XmlStream makes, by
// the library's own declarations.
#pragma once

#include <libxml/encoding.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlstring.h>
#include <libxml/xmlwriter.h>

namespace kotessel::cli {

struct LibXml2 {
  // The library, loaded once and kept to the end; throws std::runtime_error naming it when it
  // cannot be loaded or lacks a call.
  static const LibXml2& get();

  decltype(&::xmlGetUTF8Char) getUTF8Char = nullptr;
  decltype(&::xmlCopyCharMultiByte) copyCharMultiByte = nullptr;
  decltype(&::xmlSetGenericErrorFunc) setGenericErrorFunc = nullptr;
  decltype(&::xmlOutputBufferCreateIO) outputBufferCreateIO = nullptr;
  decltype(&::xmlOutputBufferClose) outputBufferClose = nullptr;
  decltype(&::xmlNewTextWriter) newTextWriter = nullptr;
  decltype(&::xmlFreeTextWriter) freeTextWriter = nullptr;
  decltype(&::xmlTextWriterStartDocument) startDocument = nullptr;
  decltype(&::xmlTextWriterEndDocument) endDocument = nullptr;
  decltype(&::xmlTextWriterStartElement) startElement = nullptr;
  decltype(&::xmlTextWriterEndElement) endElement = nullptr;
  decltype(&::xmlTextWriterWriteAttribute) writeAttribute = nullptr;
  decltype(&::xmlTextWriterWriteString) writeString = nullptr;
  decltype(&::xmlTextWriterWriteRaw) writeRaw = nullptr;
  decltype(&::xmlTextWriterWriteRawLen) writeRawLen = nullptr;
  decltype(&::xmlTextWriterFlush) flush = nullptr;
};

}  // namespace kotessel::cli
