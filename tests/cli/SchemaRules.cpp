#include "SchemaRules.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <map>
#include <memory>
#include <regex>
#include <set>

namespace kotest::cli {

namespace {

const char* kNamespace = "https://mediaarea.net/dvrescue";

// Value patterns of the simple types the schema uses.
const std::regex kInteger("[+-]?[0-9]+");
const std::regex kBoolean("true|false|1|0");
const std::regex kPts("[0-9]{2,}:[0-9]{2}:[0-9]{2}\\.[0-9]{6}");

using Rule = std::regex;

class Checker {
 public:
  std::vector<std::string> problems;

  void say(xmlNode* n, const std::string& what) {
    problems.push_back("line " + std::to_string(xmlGetLineNo(n)) + " <" + Text(n->name) + ">: " + what);
  }

  // Every attribute is one the element declares, with a value its type allows. The schema makes
  // none required; `required` are those the report promises (a frame's number, position, time).
  void attributes(xmlNode* n, const std::map<std::string, Rule>& allowed, const std::set<std::string>& required) {
    std::set<std::string> seen;
    for (xmlAttr* a = n->properties; a != nullptr; a = a->next) {
      std::string name = Text(a->name);
      if (a->ns != nullptr) continue;  // xsi:schemaLocation and the like
      seen.insert(name);
      auto rule = allowed.find(name);
      if (rule == allowed.end()) {
        say(n, "attribute " + name + " is not declared");
        continue;
      }
      const std::string value = Attributes(n)[name];
      if (!std::regex_match(value, rule->second)) say(n, name + "=\"" + value + "\" is not allowed");
    }
    for (const auto& r : required)
      if (!seen.count(r)) say(n, "attribute " + r + " is missing");
  }

  // The children are in the order of `names`, each any number of times, nothing else.
  void sequence(xmlNode* n, const std::vector<std::string>& names) {
    size_t at = 0;
    for (xmlNode* c : ChildElements(n)) {
      const std::string name = Text(c->name);
      while (at < names.size() && names[at] != name) ++at;
      if (at == names.size()) say(c, "not allowed here (in <" + Text(n->name) + ">, or out of order)");
      if (c->ns == nullptr || Text(c->ns->href) != kNamespace) say(c, "not in the schema's namespace");
    }
  }

  void sta(xmlNode* n, bool inFrame) {
    static const std::map<std::string, Rule> kSta{{"t", kInteger}, {"n", kInteger}, {"n_even", kInteger}};
    attributes(n, kSta, inFrame ? std::set<std::string>{"t", "n", "n_even"} : std::set<std::string>{"t", "n"});
    if (!ChildElements(n).empty()) say(n, "has children");
  }

  void frame(xmlNode* n) {
    static const Rule b = kBoolean;
    static const std::map<std::string, Rule> kFrame{
        {"n", kInteger},
        {"pos", kInteger},
        {"pts", kPts},
        {"abst", Rule("[0-9]+")},
        {"abst_r", b},
        {"abst_nc", b},
        {"tc", Rule("[0-9]{2}:[0-5][0-9]:[0-5][0-9][:;][0-9]{2}")},
        {"tc_r", b},
        {"tc_nc", b},
        {"rdt", Rule("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}")},
        {"rdt_r", b},
        {"rdt_nc", b},
        {"rec_start", b},
        {"rec_end", b},
        {"arb", Rule("[0-9A-F]")},
        {"arb_r", b},
        {"arb_nc", b},
        {"seqn", Rule("[0-9A-F]")},
        {"seqn_r", b},
        {"seqn_nc", b},
        {"caption", Rule("on|off")},
        {"caption-parity", Rule("mismatch")},
        {"no_pack", b},
        {"no_pack_sub", b},
        {"no_pack_vid", b},
        {"no_pack_aud", b},
        {"no_sourceorcontrol_vid", b},
        {"no_sourceorcontrol_aud", b},
        {"full_conceal", b},
        {"full_conceal_vid", b},
        {"full_conceal_aud", b}};
    attributes(n, kFrame, {"n", "pos", "pts"});
    sequence(n, {"dseq", "sta", "aud"});
    for (xmlNode* c : ChildElements(n)) {
      const std::string name = Text(c->name);
      if (name == "dseq") {
        static const std::map<std::string, Rule> kDseq{{"n", Rule("[0-9]|1[01]")}};
        attributes(c, kDseq, {"n"});
        sequence(c, {"sta", "aud"});
        for (xmlNode* d : ChildElements(c)) sta(d, false);
      } else {
        sta(c, true);
      }
    }
  }

  void frames(xmlNode* n) {
    static const std::map<std::string, Rule> kFrames{{"scan_type", Rule("T|TT|B|BB|P")},
                                                     {"count", kInteger},
                                                     {"pts", kPts},
                                                     {"end_pts", kPts},
                                                     {"size", Rule("720x480|720x576|1280x1080|1440x1080|960x720")},
                                                     {"video_rate", Rule("25|50|30000/1001|60000/1001")},
                                                     {"chroma_subsampling", Rule("4:1:1|4:2:0|4:2:2")},
                                                     {"aspect_ratio", Rule("4/3|16/9")},
                                                     {"audio_rate", Rule("32000|44100|48000")},
                                                     {"channels", Rule("[0-8]")},
                                                     {"captions", Rule("y|n|p")}};
    attributes(n, kFrames, {"count", "pts", "end_pts"});
    sequence(n, {"frame"});
    for (xmlNode* c : ChildElements(n)) frame(c);
  }

  void root(xmlNode* n) {
    if (Text(n->name) != "dvrescue" || n->ns == nullptr || Text(n->ns->href) != kNamespace)
      say(n, "the root is not dvrescue in the schema's namespace");
    attributes(n, {{"version", Rule("1\\.2")}}, {"version"});
    const auto kids = ChildElements(n);
    if (kids.size() != 2 || Text(kids[0]->name) != "creator" || Text(kids[1]->name) != "media") {
      say(n, "children are not creator, media");
      return;
    }
    sequence(n, {"creator", "media"});
    const auto creator = ChildElements(kids[0]);
    if (creator.size() != 2 || Text(creator[0]->name) != "program" || Text(creator[1]->name) != "version")
      say(kids[0], "children are not program, version");
    attributes(kids[1],
               {{"ref", Rule("[\\s\\S]*")}, {"format", Rule("DV")}, {"size", kInteger}, {"error", Rule("[\\s\\S]*")}},
               {"ref", "format", "size"});
    sequence(kids[1], {"frames"});
    for (xmlNode* c : ChildElements(kids[1])) frames(c);
  }
};

}  // namespace

XmlDoc ParseXml(const std::string& xml) {
  return XmlDoc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "report.xml", nullptr, XML_PARSE_NONET));
}

std::vector<xmlNode*> ChildElements(xmlNode* parent) {
  std::vector<xmlNode*> out;
  for (xmlNode* n = parent->children; n != nullptr; n = n->next)
    if (n->type == XML_ELEMENT_NODE) out.push_back(n);
  return out;
}

std::map<std::string, std::string> Attributes(xmlNode* n) {
  std::map<std::string, std::string> out;
  for (xmlAttr* a = n->properties; a != nullptr; a = a->next) {
    xmlChar* v = xmlNodeListGetString(n->doc, a->children, 1);
    out[Text(a->name)] = Text(v);
    xmlFree(v);
  }
  return out;
}

std::string Text(const xmlChar* s) { return s != nullptr ? reinterpret_cast<const char*>(s) : ""; }

std::vector<std::string> SchemaViolations(const std::string& xml) {
  XmlDoc doc = ParseXml(xml);
  if (!doc) return {"not well-formed XML"};
  Checker c;
  c.root(xmlDocGetRootElement(doc.get()));
  return c.problems;
}

}  // namespace kotest::cli
