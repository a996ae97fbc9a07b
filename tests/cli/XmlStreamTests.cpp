// The streaming XML writer and the buffer that holds back a run's markup: well-formed output
// whatever the text, spliced fragments in place, and failures that surface as exceptions.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "SchemaRules.h"
#include "SpillBuffer.h"
#include "XmlStream.h"

using kotessel::cli::SpillBuffer;
using kotessel::cli::XmlSafeText;
using kotessel::cli::XmlStream;

namespace {

std::string prop(xmlNode* n, const char* name) {
  auto a = kotest::cli::Attributes(n);
  return a.count(name) ? a[name] : "<none>";
}

}  // namespace

TEST(XmlSafeText, KeepsXmlCharactersAndReplacesTheRest) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain.dv", "plain.dv"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA5", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA5"},
      {"tab\tnl\ncr\r", "tab\tnl\ncr\r"},
      {"latin1 \xE9.dv", "latin1 \xEF\xBF\xBD.dv"},    // a byte that starts no character
      {"ctl\x01\x1F", "ctl\xEF\xBF\xBD\xEF\xBF\xBD"},  // XML 1.0 has no such character
      {"a\xC0\xAF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},                                             // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD"},                  // a surrogate
      {"\xEF\xBF\xBE", "\xEF\xBF\xBD"},                  // U+FFFE is not a character
      {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},  // truncated at the end
      {std::string("nul\0x", 5), "nul\xEF\xBF\xBDx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(XmlSafeText(c.in), c.out);
  }
}

TEST(XmlStream, WritesAWellFormedIndentedDocumentWithSplicedChildren) {
  std::string fragment;
  {
    XmlStream part([&](const char* p, size_t n) { fragment.append(p, n); }, XmlStream::Kind::Fragment, 2);
    part.open("frame");
    part.attribute("n", int64_t{-7});
    part.open("sta");
    part.attribute("t", int64_t{10});
    part.close();
    part.close();
    part.open("frame");
    part.close();
    part.finish();
  }
  std::string out;
  XmlStream doc([&](const char* p, size_t n) { out.append(p, n); }, XmlStream::Kind::Document);
  doc.open("root", "urn:example");
  doc.open("name");
  doc.text("a < b & \"c\" \x01");
  doc.close();
  doc.open("run");
  doc.attribute("ref", "weird \xFF\n\"name\"");
  doc.splice(fragment);
  doc.close();
  doc.open("empty");
  doc.finish();  // closes what is open

  EXPECT_EQ(out,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<root xmlns=\"urn:example\">\n"
            "  <name>a &lt; b &amp; &quot;c&quot; \xEF\xBF\xBD</name>\n"
            "  <run ref=\"weird \xEF\xBF\xBD&#10;&quot;name&quot;\">\n"
            "    <frame n=\"-7\">\n"
            "      <sta t=\"10\"/>\n"
            "    </frame>\n"
            "    <frame/>\n"
            "  </run>\n"
            "  <empty/>\n"
            "</root>\n");
  kotest::cli::XmlDoc parsed = kotest::cli::ParseXml(out);
  ASSERT_TRUE(parsed);
  xmlNode* root = xmlDocGetRootElement(parsed.get());
  ASSERT_NE(root->ns, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(root->ns->href), "urn:example");
  const auto top = kotest::cli::ChildElements(root);
  ASSERT_EQ(top.size(), 3u);
  xmlNode* run = top[1];
  EXPECT_EQ(prop(run, "ref"), "weird \xEF\xBF\xBD\n\"name\"");
  xmlNode* frame = kotest::cli::ChildElements(run).at(0);
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(frame->ns, nullptr);  // the spliced elements are in the document's namespace
  EXPECT_STREQ(reinterpret_cast<const char*>(frame->ns->href), "urn:example");
}

TEST(XmlStream, ASinkFailureIsThrownAsItself) {
  std::string seen;
  int calls = 0;
  XmlStream doc(
      [&](const char* p, size_t n) {
        if (++calls > 1) throw std::runtime_error("out.xml: No space left on device");
        seen.append(p, n);
      },
      XmlStream::Kind::Document);
  doc.open("root");
  try {
    for (int i = 0; i < 100000; ++i) {
      doc.open("frame");
      doc.attribute("n", int64_t{i});
      doc.close();
    }
    doc.finish();
    FAIL() << "no failure reported";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "out.xml: No space left on device");
  }
}

TEST(SpillBuffer, HandsBackEveryByteInOrderFromMemoryAndFromItsFile) {
  for (size_t limit : {size_t{1} << 20, size_t{7}}) {
    SCOPED_TRACE(limit);
    SpillBuffer b(limit);
    std::string in;
    for (int round = 0; round < 2; ++round) {  // reused after a drain
      in.clear();
      for (int i = 0; i < 1000; ++i) {
        const std::string piece = std::to_string(i * 7919 + round) + ",";
        in += piece;
        b.append(piece.data(), piece.size());
      }
      EXPECT_EQ(b.size(), in.size());
      std::string out;
      b.drain([&](const char* p, size_t n) {
        EXPECT_LE(n, std::max(limit, in.size()));
        out.append(p, n);
      });
      EXPECT_EQ(out, in);
      EXPECT_EQ(b.size(), 0u);
    }
  }
}
