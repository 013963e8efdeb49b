// A check of JSON values against a JSON Schema (draft 2020-12) for the
// tests and the fuzz targets, over JSONVALUE. It knows the keywords that
// describe a document's shape: $ref (within the schema), type, enum, const,
// required, properties, additionalProperties, propertyNames, items, allOf,
// anyOf, oneOf, not, minimum, maximum, exclusiveMinimum, exclusiveMaximum,
// minLength, maxLength, pattern (as TEXTPATTERN reads them), minItems and
// maxItems, besides the annotations ($schema, $id, $defs, $comment, title,
// description, default, examples).
// A schema that uses any other keyword is refused when it is read, so that
// a schema that grows is never checked only in part.
#pragma once

#include <map>
#include <string>

#include "tests/support/json_value.h"
#include "tests/support/text_pattern.h"

namespace TestSupport {

struct JSONSCHEMA {
  JSONVALUE ROOT;
  std::map<std::string, TEXTPATTERN> PATTERNS;  // each pattern of the schema, compiled once
};

// Reads the schema TEXT into OUT; "" or why it cannot be used (not JSON,
// a keyword the check does not know, a $ref that leads nowhere, a pattern
// that is not a regular expression).
std::string READSCHEMA(const std::string& TEXT, JSONSCHEMA& OUT);

// "" when DOC is valid under S, else the first rule it breaks and where
// (a JSON pointer into DOC, "" for the whole document).
std::string SCHEMAFAULT(const JSONSCHEMA& S, const JSONVALUE& DOC);

}  // namespace TestSupport
