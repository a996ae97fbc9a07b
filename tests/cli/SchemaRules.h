// The archival toolkit's XML schema (version 1.2) as its text reads, checked on a document:
// the root in its namespace, `creator` (program, version) then `media`, `frames` elements with
// the attributes and values it allows, `frame` elements with theirs and their children in order
// (dseq*, sta*, aud*), `dseq` with `sta` then `aud`. Also parses the document with libxml2, so
// a document that is not well-formed is named too.
#pragma once

#include <string>
#include <vector>

namespace kotest::cli {

// What breaks a rule, one line each; empty when the document keeps them all.
std::vector<std::string> SchemaViolations(const std::string& xml);

}  // namespace kotest::cli
