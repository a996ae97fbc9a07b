#include "XmlStream.h"

#include <libxml/chvalid.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "LibXml2.h"

namespace kotessel::cli {

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// libxml2 prints its own line for a failed write; the exception says it once, naming the file.
void silent(void*, const char*, ...) {}

}  // namespace

std::string XmlSafeText(std::string_view text) {
  const LibXml2& xml = LibXml2::get();
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    // libxml2 reads one character (-1 for a byte that starts none); an overlong form (longer
    // than the character's own) or a character XML does not have becomes U+FFFD.
    int length = static_cast<int>(std::min<size_t>(text.size() - i, 4));
    const int c = xml.getUTF8Char(reinterpret_cast<const unsigned char*>(text.data() + i), &length);
    xmlChar bytes[4];
    const bool valid = c >= 0 && xmlIsCharQ(static_cast<unsigned>(c)) && xml.copyCharMultiByte(bytes, c) == length;
    const int n = xml.copyCharMultiByte(bytes, valid ? c : 0xFFFD);
    out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
    i += c >= 0 && length > 0 ? static_cast<size_t>(length) : 1;
  }
  return out;
}

XmlStream::XmlStream(Sink sink, Kind kind, int baseDepth)
    : sink_(std::move(sink)), document_(kind == Kind::Document), baseDepth_(document_ ? 0 : baseDepth) {
  const LibXml2& xml = LibXml2::get();
  xml.setGenericErrorFunc(nullptr, silent);
  xmlOutputBufferPtr out = xml.outputBufferCreateIO(&XmlStream::write, nullptr, this, nullptr);
  if (out == nullptr) throw std::runtime_error("XML writer: out of memory");
  writer_.reset(xml.newTextWriter(out));  // owns `out` from here on
  if (!writer_) {
    xml.outputBufferClose(out);
    throw std::runtime_error("XML writer: out of memory");
  }
  if (document_) check(xml.startDocument(writer_.get(), "1.0", "UTF-8", nullptr));
}

void XmlStream::WriterFree::operator()(_xmlTextWriter* w) const { LibXml2::get().freeTextWriter(w); }

XmlStream::~XmlStream() {
  // What an unfinished stream still holds is dropped: its output is discarded anyway.
  sink_ = [](const char*, size_t) {};
}

int XmlStream::write(void* context, const char* data, int size) {
  auto* self = static_cast<XmlStream*>(context);
  try {
    self->sink_(data, static_cast<size_t>(size));
    return size;
  } catch (...) {
    // No exception may cross libxml2's C frames: kept and thrown once the call returns.
    if (!self->sinkError_) self->sinkError_ = std::current_exception();
    return -1;
  }
}

void XmlStream::check(int rc) {
  if (sinkError_) std::rethrow_exception(sinkError_);
  if (rc < 0) throw std::runtime_error("XML writer failed");
}

void XmlStream::newline(int depth) {
  check(LibXml2::get().writeRaw(writer_.get(), X(("\n" + std::string(2 * static_cast<size_t>(depth), ' ')).c_str())));
}

void XmlStream::open(const char* name, const char* ns) {
  const int depth = baseDepth_ + static_cast<int>(hasChildren_.size());
  if (!hasChildren_.empty()) hasChildren_.back() = true;
  // The root element follows the declaration's own line end.
  if (!(document_ && depth == 0)) newline(depth);
  check(LibXml2::get().startElement(writer_.get(), X(name)));
  if (ns != nullptr) check(LibXml2::get().writeAttribute(writer_.get(), X("xmlns"), X(ns)));
  hasChildren_.push_back(false);
}

void XmlStream::attribute(const char* name, std::string_view value) {
  check(LibXml2::get().writeAttribute(writer_.get(), X(name), X(XmlSafeText(value).c_str())));
}

void XmlStream::attribute(const char* name, int64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  attribute(name, std::string_view(digits, static_cast<size_t>(end - digits)));
}

void XmlStream::text(std::string_view value) {
  check(LibXml2::get().writeString(writer_.get(), X(XmlSafeText(value).c_str())));
}

void XmlStream::splice(std::string_view markup) {
  if (markup.empty()) return;
  if (!hasChildren_.empty()) hasChildren_.back() = true;
  constexpr size_t kPiece = 1 << 20;  // libxml2 counts in int
  for (size_t at = 0; at < markup.size(); at += kPiece) {
    const size_t n = std::min(kPiece, markup.size() - at);
    check(LibXml2::get().writeRawLen(writer_.get(), reinterpret_cast<const xmlChar*>(markup.data() + at),
                                     static_cast<int>(n)));
  }
}

void XmlStream::close() {
  if (hasChildren_.empty()) throw std::logic_error("XmlStream::close: no element is open");
  if (hasChildren_.back()) {
    newline(baseDepth_ + static_cast<int>(hasChildren_.size()) - 1);
  }
  hasChildren_.pop_back();
  check(LibXml2::get().endElement(writer_.get()));
}

void XmlStream::flush() { check(LibXml2::get().flush(writer_.get())); }

void XmlStream::finish() {
  if (finished_) return;
  while (!hasChildren_.empty()) close();
  if (document_) check(LibXml2::get().endDocument(writer_.get()));
  check(LibXml2::get().flush(writer_.get()));
  finished_ = true;
}

}  // namespace kotessel::cli
