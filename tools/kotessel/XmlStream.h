// libxml2's text writer over a byte sink, for documents written as they are made: elements go
// out as they are opened, nothing of the document is kept. One element a line, indented two
// spaces a level; `baseDepth` indents a fragment that another stream splices in at that depth.
// Every failure (the sink's or libxml2's) throws std::runtime_error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct _xmlTextWriter;

namespace kotessel::cli {

// `text` made fit for XML: strict UTF-8 of characters XML allows; any other byte or character
// (a file name that is not UTF-8, a control character) becomes U+FFFD.
std::string XmlSafeText(std::string_view text);

class XmlStream {
 public:
  // Receives the bytes in order; throws on failure.
  using Sink = std::function<void(const char* data, size_t size)>;

  // A whole document (the XML declaration first) or a fragment of elements.
  enum class Kind { Document, Fragment };

  XmlStream(Sink sink, Kind kind, int baseDepth = 0);
  ~XmlStream();
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;

  // `ns` declares the default namespace on this element.
  void open(const char* name, const char* ns = nullptr);
  void attribute(const char* name, std::string_view value);
  void attribute(const char* name, int64_t value);
  // Text content of the open element, escaped.
  void text(std::string_view value);
  // Markup made by another stream (a Fragment), taken as child elements of the open one.
  void splice(std::string_view markup);
  void close();
  // Hands what libxml2 holds to the sink.
  void flush();
  // Closes what is open, ends the document and hands every byte to the sink.
  void finish();

 private:
  void check(int rc);
  void newline(int depth);
  static int write(void* context, const char* data, int size);

  struct WriterFree {
    void operator()(_xmlTextWriter* w) const;
  };

  Sink sink_;
  std::exception_ptr sinkError_;
  std::unique_ptr<_xmlTextWriter, WriterFree> writer_;
  bool document_;
  int baseDepth_;
  std::vector<bool> hasChildren_;  // per open element: whether a child element went out
  bool finished_ = false;
};

}  // namespace kotessel::cli
