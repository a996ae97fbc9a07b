#include "XmlStream.h"

#include <libxml/xmlwriter.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace kotessel::cli {

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool isXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// One character of strict UTF-8 at s[i]; advances i. U+FFFD for a byte that starts none.
char32_t decodeUtf8(std::string_view s, size_t& i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = b(i);
  int length = 0;
  char32_t c = 0, least = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, c = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, c = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, c = lead & 0x07, least = 0x10000;
  } else {
    ++i;
    return 0xFFFD;
  }
  if (i + length > s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < length; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (b(i + k) & 0x3F);
  }
  if (c < least || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
    ++i;
    return 0xFFFD;
  }
  i += length;
  return c;
}

// libxml2 prints its own line for a failed write; the exception says it once, naming the file.
void silent(void*, const char*, ...) {}

}  // namespace

std::string XmlSafeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const char32_t c = decodeUtf8(text, i);
    appendUtf8(out, isXmlChar(c) ? c : 0xFFFD);
  }
  return out;
}

XmlStream::XmlStream(Sink sink, Kind kind, int baseDepth)
    : sink_(std::move(sink)), document_(kind == Kind::Document), baseDepth_(document_ ? 0 : baseDepth) {
  xmlSetGenericErrorFunc(nullptr, silent);
  xmlOutputBufferPtr out = xmlOutputBufferCreateIO(&XmlStream::write, nullptr, this, nullptr);
  if (out == nullptr) throw std::runtime_error("XML writer: out of memory");
  writer_ = xmlNewTextWriter(out);  // owns `out` from here on, also when it fails
  if (writer_ == nullptr) throw std::runtime_error("XML writer: out of memory");
  if (document_) check(xmlTextWriterStartDocument(writer_, "1.0", "UTF-8", nullptr));
}

XmlStream::~XmlStream() {
  // An unfinished stream's bytes are dropped: its output is discarded anyway.
  if (writer_ != nullptr) {
    sink_ = [](const char*, size_t) {};
    xmlFreeTextWriter(writer_);
  }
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
  check(xmlTextWriterWriteRaw(writer_, X(("\n" + std::string(2 * static_cast<size_t>(depth), ' ')).c_str())));
}

void XmlStream::open(const char* name, const char* ns) {
  const int depth = baseDepth_ + static_cast<int>(hasChildren_.size());
  if (!hasChildren_.empty()) hasChildren_.back() = true;
  // The root element follows the declaration's own line end.
  if (!(document_ && depth == 0)) newline(depth);
  check(xmlTextWriterStartElement(writer_, X(name)));
  if (ns != nullptr) check(xmlTextWriterWriteAttribute(writer_, X("xmlns"), X(ns)));
  hasChildren_.push_back(false);
}

void XmlStream::attribute(const char* name, std::string_view value) {
  check(xmlTextWriterWriteAttribute(writer_, X(name), X(XmlSafeText(value).c_str())));
}

void XmlStream::attribute(const char* name, int64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  attribute(name, std::string_view(digits, static_cast<size_t>(end - digits)));
}

void XmlStream::text(std::string_view value) {
  check(xmlTextWriterWriteString(writer_, X(XmlSafeText(value).c_str())));
}

void XmlStream::splice(std::string_view markup) {
  if (markup.empty()) return;
  if (!hasChildren_.empty()) hasChildren_.back() = true;
  constexpr size_t kPiece = 1 << 20;  // libxml2 counts in int
  for (size_t at = 0; at < markup.size(); at += kPiece) {
    const size_t n = std::min(kPiece, markup.size() - at);
    check(xmlTextWriterWriteRawLen(writer_, reinterpret_cast<const xmlChar*>(markup.data() + at), static_cast<int>(n)));
  }
}

void XmlStream::close() {
  if (hasChildren_.empty()) throw std::logic_error("XmlStream::close: no element is open");
  if (hasChildren_.back()) {
    newline(baseDepth_ + static_cast<int>(hasChildren_.size()) - 1);
  }
  hasChildren_.pop_back();
  check(xmlTextWriterEndElement(writer_));
}

void XmlStream::flush() { check(xmlTextWriterFlush(writer_)); }

void XmlStream::finish() {
  if (finished_) return;
  while (!hasChildren_.empty()) close();
  if (document_) check(xmlTextWriterEndDocument(writer_));
  check(xmlTextWriterFlush(writer_));
  finished_ = true;
}

}  // namespace kotessel::cli
