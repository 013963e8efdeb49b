/*
 * Checks a JSON document against a JSON Schema in two stages. READSCHEMA parses the schema,
 * refuses keywords or rule shapes it does not handle, and compiles the patterns; SCHEMAFAULT then
 * walks schema and document together and returns the first broken rule as text, or an empty
 * string. The second stage relies on what the first established: references that lead somewhere,
 * rules of the right kind and patterns already in S.PATTERNS. FAULTOF and KEYWORDFAULT call each
 * other for nested schemas, passing down the place in the document and a depth that stops circular
 * references.
 */
#include "tests/support/json_schema.h"

#include <cmath>
#include <cstddef>
#include <set>
#include <vector>

namespace TestSupport {

namespace {

// Schemas nested deeper than this (counting the $refs followed) are taken
// for references that go round.
constexpr int MAXDEPTH = 256;

// A keyword outside this set makes READSCHEMA fail, so a schema cannot lean on a rule that would
// silently go unchecked. Some entries, such as "title" and "$comment", are accepted but put no
// demand on a document. A keyword added here also needs its branch in KEYWORDFAULT if it is to
// have an effect.
const std::set<std::string>& KNOWNKEYWORDS() {
  static const std::set<std::string> known = {"$schema",
                                              "$id",
                                              "$defs",
                                              "$comment",
                                              "title",
                                              "description",
                                              "default",
                                              "examples",
                                              "$ref",
                                              "type",
                                              "enum",
                                              "const",
                                              "required",
                                              "properties",
                                              "additionalProperties",
                                              "items",
                                              "allOf",
                                              "anyOf",
                                              "oneOf",
                                              "not",
                                              "minimum",
                                              "maximum",
                                              "exclusiveMinimum",
                                              "exclusiveMaximum",
                                              "minLength",
                                              "maxLength",
                                              "pattern",
                                              "minItems",
                                              "maxItems",
                                              "propertyNames"};
  return known;
}

// The value that the JSON pointer POINTER (after "#") names in ROOT, or nullptr.
const JSONVALUE* POINTEE(const JSONVALUE& ROOT, const std::string& POINTER) {
  // An empty pointer skips the loop and names ROOT itself, which is how "#" refers to the whole
  // schema.
  const JSONVALUE* at = &ROOT;
  std::size_t pos = 0;
  while (pos < POINTER.size()) {
    if (POINTER[pos] != '/') return nullptr;
    std::size_t end = POINTER.find('/', pos + 1);
    if (end == std::string::npos) end = POINTER.size();
    std::string token;
    for (std::size_t i = pos + 1; i < end; ++i) {
      // "~1" stands for a slash and "~0" for a tilde. Both are decoded in one pass, so "~01"
      // becomes "~1" and is not decoded again into a slash.
      if (POINTER[i] == '~' && i + 1 < end && (POINTER[i + 1] == '0' || POINTER[i + 1] == '1')) {
        token.push_back(POINTER[++i] == '0' ? '~' : '/');
      } else {
        token.push_back(POINTER[i]);
      }
    }
    // Object members are found by name, array elements by a decimal index. The limit of 9 digits
    // keeps stoul within range before the index is compared with the array's size.
    if (at->KIND == JSONVALUE::OBJECT) {
      at = at->GET(token);
    } else if (at->KIND == JSONVALUE::ARRAY && !token.empty() &&
               token.find_first_not_of("0123456789") == std::string::npos && token.size() < 10 &&
               std::stoul(token) < at->A.size()) {
      at = &at->A[std::stoul(token)];
    } else {
      return nullptr;
    }
    if (at == nullptr) return nullptr;
    // Here pos is either at the next slash or at the end of the pointer, which is what the check
    // at the top of the loop expects.
    pos = end;
  }
  return at;
}

// Only references within the same schema are followed: the text must start with "#", and the rest
// is taken as a JSON pointer.
const JSONVALUE* REFERRED(const JSONVALUE& ROOT, const JSONVALUE& REF) {
  if (REF.KIND != JSONVALUE::STRING || REF.S.empty() || REF.S[0] != '#') return nullptr;
  return POINTEE(ROOT, REF.S.substr(1));
}

bool ISSCHEMA(const JSONVALUE& V) { return V.KIND == JSONVALUE::OBJECT || V.KIND == JSONVALUE::BOOLEAN; }

// Checks the keywords of schema V (at PLACE in the schema) and of the
// schemas inside it, and compiles its patterns into S.
std::string READSUBSCHEMA(JSONSCHEMA& S, const JSONVALUE& V, const std::string& PLACE, int DEPTH) {
  if (DEPTH > MAXDEPTH) return PLACE + ": nested too deeply";
  if (V.KIND == JSONVALUE::BOOLEAN) return std::string();
  if (V.KIND != JSONVALUE::OBJECT) return PLACE + ": a schema must be an object or a boolean";
  // KEYS and A run in parallel for an object: A[i] is the value of the member KEYS[i].
  for (std::size_t i = 0; i < V.KEYS.size(); ++i) {
    const std::string& key = V.KEYS[i];
    const JSONVALUE& value = V.A[i];
    const std::string at = PLACE + "/" + key;
    if (KNOWNKEYWORDS().count(key) == 0) return at + ": the keyword \"" + key + "\" is not one the check knows";
    std::string why;
    // The keys inside these two are names chosen by the schema's author, not keywords, so only
    // their values are read as schemas. The loop ends at the first fault, which is returned after
    // the keyword chain.
    if (key == "$defs" || key == "properties") {
      if (value.KIND != JSONVALUE::OBJECT) return at + ": an object is expected";
      for (std::size_t k = 0; k < value.KEYS.size() && why.empty(); ++k)
        why = READSUBSCHEMA(S, value.A[k], at + "/" + value.KEYS[k], DEPTH + 1);
    } else if (key == "allOf" || key == "anyOf" || key == "oneOf") {
      // An empty list is refused here; the anyOf and oneOf branch of KEYWORDFAULT counts on at
      // least one alternative when it reports the first that failed.
      if (value.KIND != JSONVALUE::ARRAY || value.A.empty()) return at + ": a non-empty array is expected";
      for (std::size_t k = 0; k < value.A.size() && why.empty(); ++k)
        why = READSUBSCHEMA(S, value.A[k], at + "/" + std::to_string(k), DEPTH + 1);
    } else if (key == "additionalProperties" || key == "items" || key == "not" || key == "propertyNames") {
      why = READSUBSCHEMA(S, value, at, DEPTH + 1);
    } else if (key == "$ref") {
      // The target is looked up but not walked from here, so a schema that refers to itself does
      // not make this pass recurse. KEYWORDFAULT dereferences the same lookup without a null test
      // and depends on this check.
      if (REFERRED(S.ROOT, value) == nullptr) return at + ": the reference leads nowhere in this schema";
    } else if (key == "type") {
      static const std::set<std::string> types = {"null", "boolean", "integer", "number", "string", "array", "object"};
      // A single name and a list of names are brought to one form, so that one loop checks both.
      std::vector<const JSONVALUE*> names;
      if (value.KIND == JSONVALUE::ARRAY) {
        for (const JSONVALUE& t : value.A) names.push_back(&t);
      } else {
        names.push_back(&value);
      }
      for (const JSONVALUE* t : names)
        if (t->KIND != JSONVALUE::STRING || types.count(t->S) == 0) return at + ": not a type's name";
    } else if (key == "required") {
      if (value.KIND != JSONVALUE::ARRAY) return at + ": an array is expected";
      for (const JSONVALUE& n : value.A)
        if (n.KIND != JSONVALUE::STRING) return at + ": a member's name is expected";
    } else if (key == "enum") {
      if (value.KIND != JSONVALUE::ARRAY) return at + ": an array is expected";
    } else if (key == "pattern") {
      if (value.KIND != JSONVALUE::STRING) return at + ": a string is expected";
      TEXTPATTERN p;
      std::string bad = COMPILEPATTERN(value.S, p);
      if (!bad.empty()) return at + ": not a pattern the check reads: " + bad;
      // The pattern's own text is the key, so a pattern used in several places is stored once, and
      // KEYWORDFAULT finds it again by the rule's string.
      S.PATTERNS.emplace(value.S, std::move(p));
    } else if (key == "minimum" || key == "maximum" || key == "exclusiveMinimum" || key == "exclusiveMaximum" ||
               key == "minLength" || key == "maxLength" || key == "minItems" || key == "maxItems") {
      if (value.KIND != JSONVALUE::NUMBER) return at + ": a number is expected";
    }
    if (!why.empty()) return why;
  }
  return std::string();
}

// Arrays must agree element by element in order, while object members are looked up by name, so
// their order does not matter. Numbers are compared by value: 1 and 1.0 are the same.
bool SAMEVALUE(const JSONVALUE& X, const JSONVALUE& Y) {
  if (X.KIND != Y.KIND) return false;
  switch (X.KIND) {
    case JSONVALUE::NUL:
      return true;
    case JSONVALUE::BOOLEAN:
      return X.B == Y.B;
    case JSONVALUE::NUMBER:
      return X.N == Y.N;
    case JSONVALUE::STRING:
      return X.S == Y.S;
    case JSONVALUE::ARRAY:
      if (X.A.size() != Y.A.size()) return false;
      for (std::size_t i = 0; i < X.A.size(); ++i)
        if (!SAMEVALUE(X.A[i], Y.A[i])) return false;
      return true;
    case JSONVALUE::OBJECT:
      if (X.KEYS.size() != Y.KEYS.size()) return false;
      for (std::size_t i = 0; i < X.KEYS.size(); ++i) {
        const JSONVALUE* other = Y.GET(X.KEYS[i]);
        if (other == nullptr || !SAMEVALUE(X.A[i], *other)) return false;
      }
      return true;
  }
  return false;
}

// Whether a number is an integer depends on its value, not its spelling: 3.0 passes as "integer",
// 2.5 only as "number".
bool HASTYPE(const JSONVALUE& V, const std::string& TYPE) {
  switch (V.KIND) {
    case JSONVALUE::NUL:
      return TYPE == "null";
    case JSONVALUE::BOOLEAN:
      return TYPE == "boolean";
    case JSONVALUE::NUMBER:
      return TYPE == "number" || (TYPE == "integer" && std::isfinite(V.N) && V.N == std::floor(V.N));
    case JSONVALUE::STRING:
      return TYPE == "string";
    case JSONVALUE::ARRAY:
      return TYPE == "array";
    case JSONVALUE::OBJECT:
      return TYPE == "object";
  }
  return false;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a letter encoded in two
// bytes counts once.
std::size_t CODEPOINTS(const std::string& UTF8) {
  std::size_t n = 0;
  for (unsigned char c : UTF8) n += (c & 0xC0) != 0x80;
  return n;
}

// Whole numbers are written without decimals, 3 rather than 3.000000. The bound of 1e15 keeps the
// cast well within the range of long long.
std::string NUMBERTEXT(double N) {
  if (std::isfinite(N) && N == std::floor(N) && std::fabs(N) < 1e15) return std::to_string(static_cast<long long>(N));
  return std::to_string(N);
}

// Where a value is in the document: the member KEY (or the element INDEX)
// of the value at UP; the document itself when UP is null. Made into text
// only for a fault.
struct PLACE {
  // Points to the caller's PLACE on the stack, and KEY to a string held elsewhere, so a PLACE is
  // valid only during the call it is passed to and must not be stored.
  const PLACE* UP = nullptr;
  // Null for an array element; INDEX counts only then.
  const std::string* KEY = nullptr;
  std::size_t INDEX = 0;
};

// Recurses to the outermost place first and adds one step on the way back, giving for example
// "/units/3/name".
std::string POINTERTO(const PLACE& WHERE) {
  if (WHERE.UP == nullptr) return std::string();
  return POINTERTO(*WHERE.UP) + "/" + (WHERE.KEY != nullptr ? *WHERE.KEY : std::to_string(WHERE.INDEX));
}

// The first rule of schema SCHEMA that V (at WHERE in the document) breaks,
// or "".
std::string FAULTOF(const JSONSCHEMA& S, const JSONVALUE& SCHEMA, const JSONVALUE& V, const PLACE& WHERE, int DEPTH,
                    bool QUIET);

// The fault WHAT() at WHERE; when QUIET (only whether there is a fault
// counts) a stand-in, without making the text.
template <typename TEXT>
std::string BROKEN(bool QUIET, const PLACE& WHERE, TEXT WHAT) {
  if (QUIET) return "-";
  return (WHERE.UP == nullptr ? std::string("the document") : POINTERTO(WHERE)) + ": " + WHAT();
}

// Judges V by a single keyword. A keyword meant for another kind of value gives no fault:
// "minLength" says nothing about a number. SCHEMA is passed along because "additionalProperties"
// must look at its sibling "properties".
std::string KEYWORDFAULT(const JSONSCHEMA& S, const JSONVALUE& SCHEMA, const std::string& KEY, const JSONVALUE& RULE,
                         const JSONVALUE& V, const PLACE& WHERE, int DEPTH, bool QUIET) {
  // The value stays the same while the schema changes, so only the growing DEPTH ends a chain of
  // references that returns to itself.
  if (KEY == "$ref") return FAULTOF(S, *REFERRED(S.ROOT, RULE), V, WHERE, DEPTH + 1, QUIET);
  if (KEY == "type") {
    if (RULE.KIND == JSONVALUE::STRING)
      return HASTYPE(V, RULE.S) ? std::string()
                                : BROKEN(QUIET, WHERE, [&] { return std::string("not of type " + RULE.S); });
    for (const JSONVALUE& t : RULE.A)
      if (HASTYPE(V, t.S)) return std::string();
    return BROKEN(QUIET, WHERE, [&] { return std::string("not of any type the schema allows here"); });
  }
  if (KEY == "enum") {
    // One equal value is enough; the comparison is deep, so arrays and objects may be listed too.
    for (const JSONVALUE& e : RULE.A)
      if (SAMEVALUE(e, V)) return std::string();
    return BROKEN(QUIET, WHERE, [&] {
      return std::string(V.KIND == JSONVALUE::STRING ? "\"" + V.S + "\" is not one of the allowed values"
                                                     : "not one of the allowed values");
    });
  }
  if (KEY == "const")
    return SAMEVALUE(RULE, V) ? std::string()
                              : BROKEN(QUIET, WHERE, [&] { return std::string("not the one value allowed"); });
  if (KEY == "allOf") {
    for (const JSONVALUE& sub : RULE.A) {
      // The inner fault is passed on unchanged, since it already names its place in the document.
      std::string why = FAULTOF(S, sub, V, WHERE, DEPTH + 1, QUIET);
      if (!why.empty()) return why;
    }
    return std::string();
  }
  if (KEY == "anyOf" || KEY == "oneOf") {
    // The alternatives are tried quietly; the text of the first that fails
    // is made only when the value fails as a whole.
    std::size_t matches = 0;
    // Remembers the first alternative that failed, for the message only.
    const JSONVALUE* failed = nullptr;
    for (const JSONVALUE& sub : RULE.A) {
      if (FAULTOF(S, sub, V, WHERE, DEPTH + 1, true).empty()) {
        ++matches;
      } else if (failed == nullptr) {
        failed = &sub;
      }
    }
    // "oneOf" needs exactly one match, so two matching alternatives are a fault as well, and the
    // message then gives their number.
    if ((KEY == "anyOf" && matches > 0) || (KEY == "oneOf" && matches == 1)) return std::string();
    return BROKEN(QUIET, WHERE, [&] {
      // With no match every alternative failed, so failed is set. It is run a second time, now not
      // quiet, to get the text that the first pass left out.
      std::string first =
          matches == 0 ? " (first: " + FAULTOF(S, *failed, V, WHERE, DEPTH + 1, false) + ")" : std::string();
      return KEY == "anyOf" ? "matches none of the anyOf alternatives" + first
                            : "matches " + std::to_string(matches) + " of the oneOf alternatives, not one" + first;
    });
  }
  if (KEY == "not") {
    // A fault inside is the wanted result here, and its text is of no use, hence the quiet run.
    if (!FAULTOF(S, RULE, V, WHERE, DEPTH + 1, true).empty()) return std::string();
    return BROKEN(QUIET, WHERE, [&] { return std::string("matches a schema it must not"); });
  }
  if (V.KIND == JSONVALUE::OBJECT) {
    if (KEY == "required") {
      for (const JSONVALUE& n : RULE.A)
        if (V.GET(n.S) == nullptr)
          return BROKEN(QUIET, WHERE, [&] { return std::string("the member \"" + n.S + "\" is missing"); });
      return std::string();
    }
    if (KEY == "propertyNames") {
      for (const std::string& name : V.KEYS) {
        // The member's name is wrapped as a string value so that ordinary rules such as "pattern"
        // or "maxLength" can judge it. The place includes the name, so a fault points at that
        // member.
        JSONVALUE n;
        n.KIND = JSONVALUE::STRING;
        n.S = name;
        std::string why = FAULTOF(S, RULE, n, PLACE{&WHERE, &name, 0}, DEPTH + 1, QUIET);
        if (!why.empty()) return why;
      }
      return std::string();
    }
    if (KEY == "properties" || KEY == "additionalProperties") {
      // Both keywords share this loop and differ in which members they pick; props is null when
      // the schema has "additionalProperties" without "properties".
      const JSONVALUE* props = KEY == "properties" ? &RULE : SCHEMA.GET("properties");
      for (std::size_t i = 0; i < V.KEYS.size(); ++i) {
        const JSONVALUE* sub = props != nullptr ? props->GET(V.KEYS[i]) : nullptr;
        // Turns the choice round: members listed in "properties" are skipped and the others get
        // RULE. With "properties" naming only a, and a document holding a and b, "properties"
        // checks a and "additionalProperties" checks b.
        if (KEY == "additionalProperties") sub = sub == nullptr ? &RULE : nullptr;
        if (sub == nullptr) continue;
        std::string why = FAULTOF(S, *sub, V.A[i], PLACE{&WHERE, &V.KEYS[i], 0}, DEPTH + 1, QUIET);
        // For a plain false the inner text would only say that no value is allowed, so it is
        // replaced by one that names the extra member and points at the object holding it.
        if (!why.empty())
          return KEY == "additionalProperties" && sub->KIND == JSONVALUE::BOOLEAN
                     ? BROKEN(QUIET, WHERE,
                              [&] { return std::string("the member \"" + V.KEYS[i] + "\" is not allowed"); })
                     : why;
      }
      return std::string();
    }
  }
  if (V.KIND == JSONVALUE::ARRAY) {
    if (KEY == "items") {
      // One schema applies to all elements; the null KEY makes the place show the index instead of
      // a name.
      for (std::size_t i = 0; i < V.A.size(); ++i) {
        std::string why = FAULTOF(S, RULE, V.A[i], PLACE{&WHERE, nullptr, i}, DEPTH + 1, QUIET);
        if (!why.empty()) return why;
      }
      return std::string();
    }
    // The size is converted to double because limits are kept as JSON numbers.
    if (KEY == "minItems" && static_cast<double>(V.A.size()) < RULE.N)
      return BROKEN(QUIET, WHERE, [&] { return std::string("too few items"); });
    if (KEY == "maxItems" && static_cast<double>(V.A.size()) > RULE.N)
      return BROKEN(QUIET, WHERE, [&] { return std::string("too many items"); });
  }
  if (V.KIND == JSONVALUE::NUMBER) {
    // The two forms differ only at the limit itself: a minimum of 5 accepts 5, an exclusiveMinimum
    // of 5 does not.
    if ((KEY == "minimum" && V.N < RULE.N) || (KEY == "exclusiveMinimum" && V.N <= RULE.N))
      return BROKEN(QUIET, WHERE, [&] {
        return std::string(NUMBERTEXT(V.N) + " is below the least value allowed, " + NUMBERTEXT(RULE.N));
      });
    if ((KEY == "maximum" && V.N > RULE.N) || (KEY == "exclusiveMaximum" && V.N >= RULE.N))
      return BROKEN(QUIET, WHERE, [&] {
        return std::string(NUMBERTEXT(V.N) + " is above the largest value allowed, " + NUMBERTEXT(RULE.N));
      });
  }
  if (V.KIND == JSONVALUE::STRING) {
    // Lengths are counted in code points, not bytes, so text outside ASCII is not taken as longer
    // than it is.
    if (KEY == "minLength" && static_cast<double>(CODEPOINTS(V.S)) < RULE.N)
      return BROKEN(QUIET, WHERE, [&] { return std::string("the string is too short"); });
    if (KEY == "maxLength" && static_cast<double>(CODEPOINTS(V.S)) > RULE.N)
      return BROKEN(QUIET, WHERE, [&] { return std::string("the string is too long"); });
    // at() throws for a pattern that was not compiled, so S must have been filled by READSCHEMA.
    if (KEY == "pattern" && !PATTERNMATCHES(S.PATTERNS.at(RULE.S), V.S))
      return BROKEN(QUIET, WHERE, [&] { return std::string("\"" + V.S + "\" does not match " + RULE.S); });
  }
  // Reached by keywords that hold, by those that do not concern this kind of value, and by those
  // that make no demand, such as "$defs" or "title".
  return std::string();
}

std::string FAULTOF(const JSONSCHEMA& S, const JSONVALUE& SCHEMA, const JSONVALUE& V, const PLACE& WHERE, int DEPTH,
                    bool QUIET) {
  // Without this limit a schema whose reference leads back to itself would recurse until the stack
  // ran out; instead it is reported as a fault.
  if (DEPTH > MAXDEPTH) return BROKEN(QUIET, WHERE, [&] { return std::string("the schema's references go round"); });
  // A schema of true accepts any value and one of false refuses any; neither has keywords to go
  // through.
  if (SCHEMA.KIND == JSONVALUE::BOOLEAN)
    return SCHEMA.B ? std::string() : BROKEN(QUIET, WHERE, [&] { return std::string("no value is allowed here"); });
  // Stops at the first keyword that fails, so a document with several faults shows one at a time.
  for (std::size_t i = 0; i < SCHEMA.KEYS.size(); ++i) {
    std::string why = KEYWORDFAULT(S, SCHEMA, SCHEMA.KEYS[i], SCHEMA.A[i], V, WHERE, DEPTH, QUIET);
    if (!why.empty()) return why;
  }
  return std::string();
}

}  // namespace

std::string READSCHEMA(const std::string& TEXT, JSONSCHEMA& OUT) {
  // Clears what an earlier schema left in OUT, its patterns included.
  OUT = JSONSCHEMA{};
  std::string why = PARSEJSON(TEXT, OUT.ROOT);
  if (!why.empty()) return "not JSON: " + why;
  if (!ISSCHEMA(OUT.ROOT)) return "a schema must be an object or a boolean";
  // OUT may be partly filled when a fault is returned, so it is fit for SCHEMAFAULT only after an
  // empty result.
  return READSUBSCHEMA(OUT, OUT.ROOT, "#", 0);
}

std::string SCHEMAFAULT(const JSONSCHEMA& S, const JSONVALUE& DOC) {
  // Starts at the top with an empty PLACE, which messages call "the document", and with QUIET off
  // so that the fault comes with its text.
  return FAULTOF(S, S.ROOT, DOC, PLACE{}, 0, false);
}

}  // namespace TestSupport
