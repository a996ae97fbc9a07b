// The archival toolkit's XML schema (version 1.2) as its text reads, checked on a document:
// the root in its namespace, `creator` (program, version) then `media`, `frames` elements with
// the attributes and values it allows, `frame` elements with theirs and their children in order
// (dseq*, sta*, aud*), `dseq` with `sta` then `aud`. Also parses the document with libxml2, so
// a document that is not well-formed is named too. With the few helpers the tests read it by.
#pragma once

#include <libxml/tree.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kotest::cli {

struct XmlDocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using XmlDoc = std::unique_ptr<xmlDoc, XmlDocFree>;

// The document parsed by libxml2 (no network); null when it is not well-formed.
XmlDoc ParseXml(const std::string& xml);
// The element children of `parent`, in order.
std::vector<xmlNode*> ChildElements(xmlNode* parent);
// The attributes of `n` (without their namespace prefixes), by name.
std::map<std::string, std::string> Attributes(xmlNode* n);
// libxml2's text as a string ("" for null).
std::string Text(const xmlChar* s);

// What breaks a rule, one line each; empty when the document keeps them all.
std::vector<std::string> SchemaViolations(const std::string& xml);

}  // namespace kotest::cli
