/*
 * Turns a failed check of a fuzz target's output into an abort, which the fuzzer records as a
 * crash. Each helper returns its complaint as a string, empty for success, and the first complaint
 * ends the run through FAULT.
 */
#include "tests/fuzz/document_check.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/json_schema.h"
#include "tests/support/json_value.h"

namespace FuzzCheck {

namespace {

[[noreturn]] void FAULT(const std::string& WHAT, const std::string& TEXT) {
  std::fprintf(stderr, "document check: %s\n", WHAT.c_str());
  // Prints at most 400 bytes; schema faults pass an empty TEXT and skip this line.
  if (!TEXT.empty()) std::fprintf(stderr, "the document begins: %.400s\n", TEXT.c_str());
  std::abort();
}

TestSupport::JSONSCHEMA READSHIPPEDSCHEMA() {
  const char* path = std::getenv("TPULENS_SCHEMA");
  // A variable set to nothing counts as unset.
  if (path == nullptr || *path == '\0') path = TPULENS_SCHEMA;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) FAULT(std::string("cannot read the schema ") + path + " (set TPULENS_SCHEMA to its path)", "");
  TestSupport::JSONSCHEMA s;
  std::string why = TestSupport::READSCHEMA(text.str(), s);
  if (!why.empty()) FAULT(std::string("the schema ") + path + " cannot be used: " + why, "");
  return s;
}

}  // namespace

void REQUIREVALIDDOCUMENT(const std::string& TEXT, uint64_t FILESIZE) {
  // Loaded on the first call and kept, so later inputs do not read the file again.
  static const TestSupport::JSONSCHEMA schema = READSHIPPEDSCHEMA();
  TestSupport::JSONVALUE doc;
  std::string why = TestSupport::PARSEJSON(TEXT, doc);
  if (!why.empty()) FAULT("the document is not JSON: " + why, TEXT);
  why = TestSupport::SCHEMAFAULT(schema, doc);
  if (!why.empty()) FAULT("the document breaks the schema: " + why, TEXT);
  // The batch target gives no size and stops here; fuzz_document passes IMAGE.SIZ and goes on.
  if (FILESIZE == 0) return;
  why = TestSupport::BYTEMAPFAULT(doc, FILESIZE);
  if (!why.empty()) FAULT("the document's items do not map the file's bytes once: " + why, TEXT);
}

}  // namespace FuzzCheck
