// The schema check of the tests and fuzz targets: each keyword it knows
// accepts what it allows and names what it does not, schemas it cannot
// check in full are refused, and the shipped schema reads and holds for the
// documents of the demo unit and of damaged units.
#include <gtest/gtest.h>

#include <random>

#include "platform/fatal.h"
#include "tests/fixture/unit_builder.h"
#include "tests/support/json_schema.h"
#include "tests/support/json_value.h"
#include "tests/support/test_support.h"

namespace {

using TestSupport::JSONSCHEMA;
using TestSupport::JSONVALUE;

// A text that does not parse is recorded as a failure of the calling test, with the text in the
// message, but the test goes on with whatever v then holds. A parse failure may therefore be
// followed by further failures that only stem from it.
JSONVALUE JSON(const std::string& TEXT) {
  JSONVALUE v;
  EXPECT_EQ(TestSupport::PARSEJSON(TEXT, v), "") << TEXT;
  return v;
}

// A schema with each keyword the check knows at least once.
const char* const SMALLSCHEMA = R"({
  "$schema": "https://json-schema.org/draft/2020-12/schema",
  "type": "object",
  "required": ["name", "items"],
  "additionalProperties": false,
  "properties": {
    "name": {"type": "string", "minLength": 1, "maxLength": 3, "pattern": "^[A-Z]+$"},
    "items": {"type": "array", "minItems": 1, "maxItems": 2, "items": {"$ref": "#/$defs/item"}},
    "kind": {"enum": ["unit", "program"]},
    "flag": {"const": true},
    "value": {"type": ["integer", "string"]},
    "link": {"oneOf": [{"type": "null"}, {"type": "integer", "minimum": 0}, {"type": "number", "exclusiveMaximum": 0}]},
    "either": {"anyOf": [{"required": ["a"]}, {"required": ["b"]}]},
    "other": {"not": {"type": "string"}},
    "small": {"type": "number", "maximum": 10, "exclusiveMinimum": 1},
    "fields": {"type": "object", "propertyNames": {"pattern": "^[A-Z]+$"}}
  },
  "$defs": {
    "item": {"type": "object", "allOf": [{"required": ["offset"]}], "properties": {"offset": {"$ref": "#/$defs/count"}}},
    "count": {"type": "integer", "minimum": 0}
  }
})";

TEST(JSONSCHEMACHECK, EachKeywordAllowsWhatItSaysAndNamesWhatItDoesNot) {
  JSONSCHEMA s;
  // The read schema serves every row below, so the test stops here if it cannot be read.
  ASSERT_EQ(TestSupport::READSCHEMA(SMALLSCHEMA, s), "");
  struct CASE {
    const char* DOC;
    const char* FAULT;  // "" = valid; else a part of the fault's text
  };
  // Apart from the rows about name and items themselves, each row keeps those two valid, so a
  // fault can only come from the member being tried. Limits are tried at their edges: small allows
  // 10 (maximum is inclusive) but not 1 (exclusiveMinimum). For link, 4 fits only the integer
  // alternative and -0.5 only the number below 0, while 0.5 fits neither. An either with both a
  // and b is valid, since anyOf, unlike oneOf, accepts more than one match.
  const CASE cases[] = {
      {R"({"name": "AB", "items": [{"offset": 0}]})", ""},
      {R"({"name": "AB", "items": [{"offset": 3}, {"offset": 4, "x": 1}], "kind": "unit", "flag": true, "value": "7",
           "link": null, "either": {"b": 1}, "other": 5, "small": 10})", ""},
      {R"({"name": "AB", "items": [{"offset": 0}], "value": 7, "link": 4, "small": 1.5})", ""},
      {R"({"name": "AB", "items": [{"offset": 0}], "link": -0.5})", ""},
      {R"([])", "the document: not of type object"},
      {R"({"items": [{"offset": 0}]})", "the member \"name\" is missing"},
      {R"({"name": "AB", "items": [{"offset": 0}], "extra": 1})", "the member \"extra\" is not allowed"},
      {R"({"name": "", "items": [{"offset": 0}]})", "/name: the string is too short"},
      {R"({"name": "ABCD", "items": [{"offset": 0}]})", "/name: the string is too long"},
      {R"({"name": "Ab", "items": [{"offset": 0}]})", "/name: \"Ab\" does not match"},
      {R"({"name": "AB", "items": []})", "/items: too few items"},
      {R"({"name": "AB", "items": [{"offset": 0}, {"offset": 1}, {"offset": 2}]})", "/items: too many items"},
      {R"({"name": "AB", "items": [{"offset": 0}, {}]})", "/items/1: the member \"offset\" is missing"},
      {R"({"name": "AB", "items": [{"offset": -57345}]})", "/items/0/offset: -57345 is below the least value allowed, 0"},
      {R"({"name": "AB", "items": [{"offset": 1.5}]})", "/items/0/offset: not of type integer"},
      {R"({"name": "AB", "items": [{"offset": 0}], "kind": "library"})", "/kind: \"library\" is not one of the allowed values"},
      {R"({"name": "AB", "items": [{"offset": 0}], "flag": false})", "/flag: not the one value allowed"},
      {R"({"name": "AB", "items": [{"offset": 0}], "value": true})", "/value: not of any type"},
      {R"({"name": "AB", "items": [{"offset": 0}], "link": "x"})", "/link: matches 0 of the oneOf alternatives"},
      {R"({"name": "AB", "items": [{"offset": 0}], "link": 0.5})", "/link: matches 0 of the oneOf"},
      {R"({"name": "AB", "items": [{"offset": 0}], "either": {"a": 1, "b": 2}, "link": 3})", ""},
      {R"({"name": "AB", "items": [{"offset": 0}], "either": {"c": 1}})", "/either: matches none of the anyOf"},
      {R"({"name": "AB", "items": [{"offset": 0}], "other": "s"})", "/other: matches a schema it must not"},
      {R"({"name": "AB", "items": [{"offset": 0}], "small": 1})", "/small: 1 is below the least value allowed, 1"},
      {R"({"name": "AB", "items": [{"offset": 0}], "small": 11})", "/small: 11 is above the largest value allowed, 10"},
      {R"({"name": "AB", "items": [{"offset": 0}], "fields": {"UDIRE": 1, "FILHD": 2}})", ""},
      {R"({"name": "AB", "items": [{"offset": 0}], "fields": {"UDIRE": 1, "udire": 2}})", "/fields/udire: \"udire\" does not match"},
  };
  for (const CASE& c : cases) {
    std::string fault = TestSupport::SCHEMAFAULT(s, JSON(c.DOC));
    // Valid rows need a branch of their own: searching for an empty string succeeds in any text,
    // so the search below would accept every fault.
    if (*c.FAULT == '\0') {
      EXPECT_EQ(fault, "") << c.DOC;
    } else {
      EXPECT_NE(fault.find(c.FAULT), std::string::npos) << c.DOC << "\n  gave: " << fault;
    }
  }
}

TEST(JSONSCHEMACHECK, TwoMatchingOneOfAlternativesAreAFault) {
  JSONSCHEMA s;
  // The second alternative names no type, so the two overlap. -1 is an integer but below 0 and
  // matches one alternative; 1 matches both, which oneOf forbids.
  ASSERT_EQ(TestSupport::READSCHEMA(R"({"oneOf": [{"type": "integer"}, {"minimum": 0}]})", s), "");
  EXPECT_EQ(TestSupport::SCHEMAFAULT(s, JSON("-1")), "");
  EXPECT_NE(TestSupport::SCHEMAFAULT(s, JSON("1")).find("matches 2 of the oneOf alternatives"), std::string::npos);
}

// The refusal must come from reading the schema, before there is a document to check. Otherwise a
// rule the check cannot apply could go unnoticed and documents would pass without it. The first
// row puts the unknown keyword two levels down, so reading has to go into subschemas too.
TEST(JSONSCHEMACHECK, SchemasThatCannotBeCheckedInFullAreRefused) {
  struct CASE {
    const char* SCHEMA;
    const char* WHY;
  };
  // The look-around row uses the raw string delimiter x because its text contains a closing
  // parenthesis followed by a quote, which would end a plain raw string early.
  const CASE cases[] = {
      {R"({"type": "object", "properties": {"a": {"uniqueItems": true}}})", "#/properties/a/uniqueItems: the keyword \"uniqueItems\""},
      {R"({"if": {"type": "string"}})", "the keyword \"if\" is not one the check knows"},
      {R"({"$ref": "#/$defs/missing"})", "#/$ref: the reference leads nowhere"},
      {R"({"$ref": "other.json#/x"})", "the reference leads nowhere"},
      {R"({"pattern": "(["})", "#/pattern: not a pattern the check reads"},
      {R"x({"pattern": "(?=a)"})x", "look-arounds"},
      {R"({"type": "integral"})", "#/type: not a type's name"},
      {R"({"items": 3})", "#/items: a schema must be an object or a boolean"},
      {R"({"oneOf": []})", "#/oneOf: a non-empty array is expected"},
      {R"({"type": )", "not JSON"},
  };
  for (const CASE& c : cases) {
    // A fresh schema for each row keeps what a refused read leaves behind out of the next one.
    JSONSCHEMA s;
    std::string why = TestSupport::READSCHEMA(c.SCHEMA, s);
    // No expected part is empty here, so a schema that is wrongly accepted, giving an empty
    // answer, fails this search.
    EXPECT_NE(why.find(c.WHY), std::string::npos) << c.SCHEMA << "\n  gave: " << why;
  }
}

TEST(JSONSCHEMACHECK, ReferencesThatGoRoundEndWithAFault) {
  JSONSCHEMA s;
  // Each reference leads to an existing definition, so reading succeeds. Checking then goes from a
  // to b and back to a without moving on in the document, so nothing in the document itself would
  // ever end the walk.
  ASSERT_EQ(TestSupport::READSCHEMA(R"({"$defs": {"a": {"$ref": "#/$defs/b"}, "b": {"$ref": "#/$defs/a"}}, "$ref": "#/$defs/a"})", s), "");
  EXPECT_NE(TestSupport::SCHEMAFAULT(s, JSON("1")).find("the schema's references go round"), std::string::npos);
}

TEST(TEXTPATTERN, PatternsMatchAnywhereUnlessAnchored) {
  struct CASE {
    const char* PATTERN;
    const char* TEXT;
    bool MATCHES;
  };
  // The literal with the two-byte character is split before its last c, because c is a hex digit
  // and would otherwise be taken into the escape before it. In the nested star rows the inner
  // repeat can match nothing, so the outer one must still come to an end.
  const CASE cases[] = {
      {"^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}$", "1992-10-01T07:00:00", true},
      {"^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}$", "1992-10-01T07:00:0", false},
      {"^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}$", "1992-10-01T07:00:001", false},
      {"^([0-9A-F]{2}( [0-9A-F]{2})*)?$", "", true},
      {"^([0-9A-F]{2}( [0-9A-F]{2})*)?$", "0A FF", true},
      {"^([0-9A-F]{2}( [0-9A-F]{2})*)?$", "0A  FF", false},
      {"^([0-9A-F]{2}( [0-9A-F]{2})*)?$", "0A F", false},
      {"B+", "aaabbbBc", true},
      {"^B+$", "aaabbbBc", false},
      {"x|y", "--y", true},
      {"^(?:ab|cd){2,3}$", "abcd", true},
      {"^(?:ab|cd){2,3}$", "ab", false},
      {"^(?:ab|cd){2,3}$", "abcdabcd", false},
      {"^(?:ab|cd){2,}$", "abcdabcd", true},
      {"^a.c$", "a\xC3\xA9" "c", true},  // one code point
      {"^[^a-z]+$", "ABC", true},
      {"^[^a-z]+$", "AbC", false},
      {"^\\d\\.\\w\\s\\D$", "1.x x", true},
      {"^[\\d_]+$", "12_3", true},
      {"^(a*)*$", "aaaa", true},
      {"^(a*)*$", "aaab", false},
      {"colou?r", "color", true},
      {"^a{0}$", "", true},
  };
  for (const CASE& c : cases) {
    TestSupport::TEXTPATTERN p;
    ASSERT_EQ(TestSupport::COMPILEPATTERN(c.PATTERN, p), "") << c.PATTERN;
    EXPECT_EQ(TestSupport::PATTERNMATCHES(p, c.TEXT), c.MATCHES) << c.PATTERN << " on " << c.TEXT;
  }
  // Some of these are close to accepted forms: \D is allowed on its own in the table above but not
  // inside brackets, where \d is.
  for (const char* bad : {"(", "a)", "[a-", "[z-a]", "*a", "a{2,1}", "a{5000}", "\\q", "^*", "(?<n>a)", "[\\D]"}) {
    TestSupport::TEXTPATTERN p;
    EXPECT_NE(TestSupport::COMPILEPATTERN(bad, p), "") << bad;
  }
}

TEST(JSONSCHEMACHECK, ALongByteStringIsMatchedAgainstItsPattern) {
  // A record's bytes as the documents give them, for a 64 KiB block.
  JSONSCHEMA s;
  ASSERT_EQ(TestSupport::READSCHEMA(R"({"pattern": "^([0-9A-F]{2}( [0-9A-F]{2})*)?$"})", s), "");
  // The text starts with the opening quote of a JSON string; the closing one is added in each
  // check below. With 65535 more bytes after 00 the string has 65536 bytes, or 2 + 65535 * 3 =
  // 196607 characters, and the pattern's inner group repeats 65535 times.
  std::string bytes = "\"00";
  for (int i = 1; i < 65536; ++i) bytes += " A5";
  EXPECT_EQ(TestSupport::SCHEMAFAULT(s, JSON(bytes + "\"")), "");
  // The lower-case byte comes last, so the mismatch shows only after the whole long text has been
  // matched, and the end anchor rules out stopping before it.
  EXPECT_NE(TestSupport::SCHEMAFAULT(s, JSON(bytes + " a5\"")), "");
}

// The document of IMG; "" when the unit's own name or header cannot be read.
std::string DOCUMENTOF(const std::vector<uint8_t>& IMG, bool DISASM) {
  try {
    return TestSupport::JSONDOCUMENTOF(IMG, DISASM);
  } catch (const Platform::POINTERVIOLATION&) {
    // The empty string tells the mutant loop to skip this unit. Any other exception is not caught
    // here and fails the test.
    return std::string();
  }
}

TEST(JSONSCHEMACHECK, TheShippedSchemaHoldsForTheDocumentsOfWholeAndDamagedUnits) {
  JSONSCHEMA s;
  ASSERT_EQ(TestSupport::READSCHEMA(TestSupport::FILETEXT(TPULENS_SCHEMA), s), "");
  std::vector<uint8_t> demo = Fixture::DEMOUNIT();
  JSONVALUE doc = JSON(DOCUMENTOF(demo, true));
  EXPECT_EQ(TestSupport::SCHEMAFAULT(s, doc), "");
  // The same document with a size below zero, as a wrapped count was.
  JSONVALUE* size = const_cast<JSONVALUE*>(doc.GET("file")->GET("size"));
  // The document was valid just before, so the fault expected next can come only from this change.
  // Writing through the cast pointer is allowed because doc itself is not const.
  size->N = -57345;
  EXPECT_NE(TestSupport::SCHEMAFAULT(s, doc).find("/file/size: -57345 is below the least value allowed"), std::string::npos);
  int checked = 0;
  // With a fixed seed the generator gives the same numbers on every run, so the choice of mutants
  // does not vary by chance.
  std::mt19937 rng(7);
  for (int k = 0; k < 60; ++k) {
    std::vector<uint8_t> m = TestSupport::MUTATE(demo, rng, k);
    // Odd mutants are documented with disassembly and even ones without, so the schema is held
    // against both forms.
    std::string text = DOCUMENTOF(m, k % 2 == 1);
    if (text.empty()) continue;
    ++checked;
    EXPECT_EQ(TestSupport::SCHEMAFAULT(s, JSON(text)), "") << "mutant " << k;
  }
  // Skipped mutants check nothing, so without this the loop could pass on an empty run. At least
  // 31 of the 60 must give a document.
  EXPECT_GT(checked, 30);
}

}  // namespace
