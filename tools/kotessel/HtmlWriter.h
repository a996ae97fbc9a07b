// Builds an HTML (and inline SVG) document as text, escaping everything that comes from outside:
// file names are bytes, so what is not UTF-8 is written as visible \xNN, never passed through.
// No COM here.
#pragma once

#include <string>
#include <string_view>

namespace kotessel::cli {

class HtmlWriter {
 public:
  // `text` escaped for an element's content or a quoted attribute value: & < > " ' as references,
  // well-formed UTF-8 kept, every other byte (a stray or overlong one, an encoded surrogate) and
  // every control character but tab and newline as the text \xNN.
  static std::string escape(std::string_view text);
  // A data: URI of `bytes` in base64, for an image the document carries itself.
  static std::string dataUri(std::string_view mediaType, std::string_view bytes);

  // Markup written as given: only for the document's own fixed text.
  HtmlWriter& raw(std::string_view markup) {
    out_ += markup;
    return *this;
  }
  HtmlWriter& text(std::string_view text) {
    out_ += escape(text);
    return *this;
  }
  // <tag> ... </tag> around `text`, escaped; `attributes` is the writer's own markup.
  HtmlWriter& element(std::string_view tag, std::string_view text, std::string_view attributes = {});

  const std::string& str() const { return out_; }

 private:
  std::string out_;
};

}  // namespace kotessel::cli
