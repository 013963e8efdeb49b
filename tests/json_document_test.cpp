// The JSON document of a unit: the text writer's escapes and layout, the
// document of the demo unit, damaged units, and the --json batch option.
// The corpus documents are checked against the schema and the listings by
// json_corpus_check.py.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "driver/documenter.h"
#include "model/resolver.h"
#include "platform/fatal.h"
#include "views/json/json_text.h"
#include "views/json/unit_json.h"
#include "views/pascal/interface_text.h"
#include "tests/fixture/unit_builder.h"
#include "tests/support/json_value.h"
#include "tests/support/test_support.h"

namespace {

using TestSupport::JSONVALUE;

// The document of IMG, as batch mode writes it for a file named X.TPU.
std::string DOCUMENTOF(const std::vector<uint8_t>& IMG, bool DISASM) {
  return TestSupport::JSONDOCUMENTOF(IMG, DISASM);
}

// Uses EXPECT because a gtest ASSERT cannot be used in a function that returns a value. After a
// parse error the test is marked failed but still runs on with whatever V holds, so callers that
// go deep into the result first assert its KIND.
JSONVALUE PARSED(const std::string& TEXT) {
  JSONVALUE v;
  std::string why = TestSupport::PARSEJSON(TEXT, v);
  EXPECT_EQ(why, "") << TEXT.substr(0, 400);
  return v;
}

TEST(JSONTEXT, LatinOneNamesBecomeTheSameCodePointsAndControlsAreEscaped) {
  struct CASE {
    std::string IN, OUT;
  };
  // A long text, past what is quoted on the stack, with the widest escapes.
  std::string longin, longout = "\"";
  // Each round adds 3 input bytes and 10 output bytes: six for the control escape, two for the
  // UTF-8 pair and two for the escaped quote. 150 rounds therefore turn 450 bytes into 1500, plus
  // the two enclosing quotes.
  for (int i = 0; i < 150; ++i) {
    longin += "\x01\xE9\"";
    longout += "\\u0001\xC3\xA9\\\"";
  }
  longout += "\"";
  std::string dels = "\"";
  for (int i = 0; i < 200; ++i) dels += "\\u007f";
  dels += "\"";
  // The NUL case passes its length explicitly, since a std::string built from the bare literal
  // would stop at the NUL and be empty.
  const CASE cases[] = {
      {longin, longout},
      {std::string(200, '\x7F'), dels},
      {"CRT", "\"CRT\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {std::string("\x01\x1F", 2), "\"\\u0001\\u001f\""},
      {std::string("\0", 1), "\"\\u0000\""},
      {"\x7F", "\"\\u007f\""},
      {"\x85\x9F", "\"\\u0085\\u009f\""},       // C1 controls
      {"\xA0\xE9\xFF", "\"\xC2\xA0\xC3\xA9\xC3\xBF\""},  // NBSP, e acute, y diaeresis
      {"/", "\"/\""},
  };
  for (const CASE& c : cases) {
    EXPECT_EQ(Documenter::JQUOTED(c.IN), c.OUT);
    // What a JSON reader reads back is the text in UTF-8.
    JSONVALUE v = PARSED(c.OUT);
    std::string utf8;
    // The byte must be unsigned: where char is signed, 0xE9 would be negative, pass the ASCII test
    // below and never be split into two bytes.
    for (unsigned char ch : c.IN) {
      if (ch < 0x80) {
        utf8.push_back(static_cast<char>(ch));
      } else {
        // Two bytes are enough for code points up to 0xFF. For 0xE9 the top two bits give 0xC0 | 3
        // = 0xC3, and the low six give 0x80 | 0x29 = 0xA9.
        utf8.push_back(static_cast<char>(0xC0 | (ch >> 6)));
        utf8.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
      }
    }
    EXPECT_EQ(v.S, utf8);
  }
}

TEST(JSONTEXT, NestedValuesAndEmptyContainersReadBack) {
  Documenter::JSONTEXT j;
  Documenter::JBEGINOBJECT(j);
  Documenter::JFIELD(j, "n", -7);
  Documenter::JKEY(j, "empty");
  Documenter::JBEGINARRAY(j);
  Documenter::JENDARRAY(j);
  Documenter::JKEY(j, "list");
  Documenter::JBEGINARRAY(j);
  // These eight arrays are all inside "list", so the outermost of them is its item 0. The null and
  // false written next are items of the innermost one, and no separator is written by hand:
  // placing commas is left to the writer.
  for (int depth = 0; depth < 8; ++depth) Documenter::JBEGINARRAY(j);
  Documenter::JNULL(j);
  Documenter::JBOOL(j, false);
  for (int depth = 0; depth < 8; ++depth) Documenter::JENDARRAY(j);
  // Written after the eight closings, so this object is item 1 of "list". It checks that the
  // writer returns to the right level.
  Documenter::JBEGINOBJECT(j);
  Documenter::JENDOBJECT(j);
  Documenter::JENDARRAY(j);
  Documenter::JFIELDSTRING(j, "s", "x");
  Documenter::JENDOBJECT(j);
  JSONVALUE v = PARSED(j.TEXT);
  ASSERT_EQ(v.KIND, JSONVALUE::OBJECT);
  ASSERT_EQ(v.KEYS.size(), 4u);
  EXPECT_EQ(v.GET("n")->N, -7);
  EXPECT_TRUE(v.GET("empty")->A.empty());
  const JSONVALUE* deep = &v.GET("list")->A[0];
  // A[0] of "list" is already the first of the eight arrays, so seven more steps reach the
  // innermost.
  for (int depth = 1; depth < 8; ++depth) deep = &deep->A[0];
  ASSERT_EQ(deep->A.size(), 2u);
  EXPECT_EQ(deep->A[0].KIND, JSONVALUE::NUL);
  EXPECT_EQ(deep->A[1].KIND, JSONVALUE::BOOLEAN);
  EXPECT_EQ(v.GET("list")->A[1].KIND, JSONVALUE::OBJECT);
  EXPECT_EQ(v.GET("s")->S, "x");
  EXPECT_EQ(j.TEXT.back(), '\n');
}

// The names of the items of array KEY of V that have a "name" or "procedure".
std::vector<std::string> NAMES(const JSONVALUE& V, const char* KEY, const char* NAMEKEY) {
  std::vector<std::string> out;
  for (const JSONVALUE& e : V.GET(KEY)->A) {
    // An item without the key, or with a value that is not a string, is skipped, so the result can
    // be shorter than the array. KEY itself must be present in V, as its value is dereferenced
    // unchecked.
    const JSONVALUE* n = e.GET(NAMEKEY);
    if (n != nullptr && n->KIND == JSONVALUE::STRING) out.push_back(n->S);
  }
  return out;
}

TEST(JSONDOCUMENT, TheDemoUnitInBothModesMapsEveryByteOnce) {
  std::vector<uint8_t> img = Fixture::DEMOUNIT();
  for (bool disasm : {false, true}) {
    JSONVALUE d = PARSED(DOCUMENTOF(img, disasm));
    ASSERT_EQ(d.KIND, JSONVALUE::OBJECT);
    EXPECT_EQ(TestSupport::BYTEMAPFAULT(d, img.size()), "");
    EXPECT_EQ(d.GET("file")->GET("size")->N, static_cast<double>(img.size()));
    EXPECT_EQ(d.GET("unit")->GET("name")->S, "DEMO");
    EXPECT_EQ(d.GET("format")->GET("signature")->S, "TPU6");
    // The listing's captions and names, for the same unit.
    std::string listing = TestSupport::DOCUMENTED(img, disasm);
    for (const std::string& name : NAMES(d, "procedures", "name"))
      EXPECT_NE(listing.find(name), std::string::npos) << name;
    EXPECT_FALSE(NAMES(d, "procedures", "name").empty());
    // The header by field name, in file order from offset 0.
    const JSONVALUE& h = *d.GET("header");
    ASSERT_EQ(h.KIND, JSONVALUE::OBJECT);
    ASSERT_GT(h.KEYS.size(), 3u);
    EXPECT_EQ(h.KEYS[0], "FILHD");
    EXPECT_EQ(h.GET("FILHD")->GET("value")->S, "TPU6");
    EXPECT_EQ(h.KEYS[2], "UDIRE");
    EXPECT_EQ(h.GET("UDIRE")->GET("offset")->N, 8);
    EXPECT_EQ(h.GET("UDIRE")->GET("value")->N, img[8] | img[9] << 8);
    // Instructions only with -d.
    bool instructions = false;
    for (const JSONVALUE& seg : d.GET("code")->A)
      for (const JSONVALUE& b : seg.GET("blocks")->A) instructions = instructions || b.GET("instructions") != nullptr;
    EXPECT_EQ(instructions, disasm);
  }
}

// A unit J whose interface declares constants, types (one renaming
// another), a typed constant, a variable, routines far and not, and an
// object type with a method; its implementation (the debug table) holds a
// far routine ({$F+}) and a near one.
std::vector<uint8_t> DECLARATIONSUNIT() {
  using namespace Fixture;
  UNITBUILDER b;
  LL table = 0;
  (void)STARTUNIT(b, table, 2, "J");
  LL chain = 0;
  auto link = [&](LL at) { chain = at; };
  LL longint = ORDINALDESC(b, 12, 13, 4, INT32_MIN, INT32_MAX, NILLG);
  LL chr = ORDINALDESC(b, 14, 0, 1, 0, 255, NILLG);
  LL string = PAIRDESC(b, 9, 256, OWN(b, chr), NILLG);
  link(TYPEENTRY(b, chain, "LONG", OWN(b, longint)));
  link(TYPEENTRY(b, chain, "CHARS", OWN(b, string)));
  link(TYPEENTRY(b, chain, "ALIAS", OWN(b, longint)));
  link(CONSTENTRY(b, chain, "NEG", OWN(b, longint), {0xFB, 0xFF, 0xFF, 0xFF}));
  link(CONSTENTRY(b, chain, "HELLO", OWN(b, string), {2, 'H', 'i'}));
  link(VARENTRY(b, chain, "COUNT", 0, 0, 0, OWN(b, longint)));
  link(VARENTRY(b, chain, "START", 1, 0, 0, OWN(b, longint)));
  link(PROCENTRY(b, chain, "PUB", 0x01, 4, 0, 0, 0, 0, NILLG, {}));
  link(PROCENTRY(b, chain, "INL", 0x02, 1, 0, 0, 0, 0, NILLG, {}, {0x90}));
  // The object type SHAPE with its method DRAW.
  LL methods = HASHTABLE(b, 1);
  LL obj = OBJECTDESC(b, 2, methods, 0, NILLG, 0, 0xFFFF, 0xFFFF, 0);
  LL draw = PROCENTRY(b, 0, "DRAW", 0x11, 8, 0, 0, 0, 0, NILLG, {});
  SETSLOT(b, methods, 0, draw);
  PATCHWORD(b, static_cast<LL>(obj + 6), draw);
  LL shape = TYPEENTRY(b, chain, "SHAPE", OWN(b, obj));
  PATCHWORD(b, static_cast<LL>(obj + 16), shape);
  link(shape);
  SETSLOT(b, table, 1, chain);
  // The implementation's table.
  LL impl = HASHTABLE(b, 2);
  LL cleanup = PROCENTRY(b, 0, "CLEANUP", 0x01, 12, 0, 0, 0, 0, NILLG, {});
  SETSLOT(b, impl, 0, PROCENTRY(b, cleanup, "HELPER", 0x00, 16, 0, 0, 0, 0, NILLG, {}));
  SETSLOT(b, impl, 1, chain);
  SETHDR(b, 38, impl);
  ENDDICTIONARY(b);
  PROCMAP(b, {{0xFFFF, 0xFFFF}, {0, 0}, {0, 1}, {0, 2}, {0, 3}});
  CSEGMAP(b, {{0, 4, 0, 0xFFFF}});
  CONSTMAP(b, {{0, 4, 0, 0}});
  VARMAP(b, {{0, 4, 0, 0}});
  CODE(b, {0xCB, 0xCB, 0xCB, 0xC3});
  CONSTDATA(b, {5, 0, 0, 0});
  return FINISH(b);
}

// What the interface text (-i) says of each declaration is in the
// document: values and types in the same words, type names and kinds; and
// each routine is "interface" when the interface declares it and "far" for
// the routine flag 01h, which {$F+} routines of the implementation have too.
TEST(JSONDOCUMENT, DeclarationsCarryWhatTheInterfaceTextSaysOfThem) {
  std::vector<uint8_t> img = DECLARATIONSUNIT();
  JSONVALUE d = PARSED(DOCUMENTOF(img, false));
  EXPECT_EQ(TestSupport::BYTEMAPFAULT(d, img.size()), "");
  Model::UNITMODEL m = Model::BUILDMODEL(img.data(), static_cast<uint32_t>(img.size()));
  Model::RESOLVER r = Model::MAKERESOLVER("", "");
  std::string text = Documenter::INTERFACETEXT(m, r, Documenter::INTERFACESOURCE{"X.TPU", "", ""});
  std::map<std::string, const JSONVALUE*> entries;
  for (const JSONVALUE& e : d.GET("dictionary")->GET("entries")->A) entries[e.GET("name")->S] = &e;
  struct DECLARED {
    const char* NAME;
    const char* KIND;
    const char* VALUE;      // nullptr: none
    const char* TYPENAME;   // nullptr: none
    const char* TYPEKIND;   // type entries
    const char* DECLARED;   // the line of the interface text that declares it
  };
  const DECLARED declared[] = {
      {"NEG", "constant", "-5", "LONG", nullptr, "  NEG = -5;"},
      {"HELLO", "constant", "'Hi'", "CHARS", nullptr, "  HELLO = 'Hi';"},
      {"START", "variable", "5", "LONG", nullptr, "  START: LONG = 5;"},
      {"COUNT", "variable", nullptr, "LONG", nullptr, "  COUNT: LONG;"},
      // The unit's own descriptors: its own subrange and String[255].
      {"LONG", "type", nullptr, nullptr, "integer", "  LONG = -2147483647-1..2147483647;"},
      {"CHARS", "type", nullptr, nullptr, "string", "  CHARS = String[255];"},
      {"ALIAS", "type", nullptr, "LONG", "integer", "  ALIAS = LONG;"},
      {"SHAPE", "type", nullptr, nullptr, "object", "  SHAPE = object"},
  };
  for (const DECLARED& c : declared) {
    SCOPED_TRACE(c.NAME);
    ASSERT_TRUE(entries.count(c.NAME));
    const JSONVALUE& e = *entries[c.NAME];
    EXPECT_EQ(e.GET("kind")->S, c.KIND);
    const JSONVALUE* value = e.GET("value");
    const JSONVALUE* type = e.GET("type_name");
    EXPECT_EQ(value == nullptr ? std::string("-") : value->S, c.VALUE == nullptr ? "-" : c.VALUE);
    EXPECT_EQ(type == nullptr ? std::string("-") : type->S, c.TYPENAME == nullptr ? "-" : c.TYPENAME);
    if (c.TYPEKIND != nullptr) {
      EXPECT_EQ(e.GET("type_kind")->S, c.TYPEKIND);
    }
    EXPECT_NE(text.find(std::string(c.DECLARED) + "\r\n"), std::string::npos) << text;
  }
  // The descriptors named by a type entry carry its name.
  std::set<std::string> named;
  for (const JSONVALUE& t : d.GET("dictionary")->GET("types")->A)
    if (t.GET("name")->KIND == JSONVALUE::STRING) named.insert(t.GET("name")->S);
  EXPECT_EQ(named, (std::set<std::string>{"LONG", "CHARS", "SHAPE"}));

  struct ROUTINE {
    const char* NAME;
    bool INTERFACE, FAR;
  };
  const ROUTINE routines[] = {
      {"PUB", true, true}, {"INL", true, false}, {"DRAW", true, true}, {"CLEANUP", false, true}, {"HELPER", false, false}};
  std::map<std::string, const JSONVALUE*> procedures;
  for (const JSONVALUE& p : d.GET("procedures")->A)
    if (p.GET("name")->KIND == JSONVALUE::STRING) procedures[p.GET("name")->S] = &p;
  for (const ROUTINE& c : routines) {
    SCOPED_TRACE(c.NAME);
    ASSERT_TRUE(entries.count(c.NAME));
    std::set<std::string> flags;
    for (const JSONVALUE& f : entries[c.NAME]->GET("flags")->A) flags.insert(f.S);
    EXPECT_EQ(flags.count("interface"), c.INTERFACE ? 1u : 0u);
    EXPECT_EQ(flags.count("far"), c.FAR ? 1u : 0u);
    // An inline routine has no PROC map slot.
    if (std::string(c.NAME) == "INL") continue;
    ASSERT_TRUE(procedures.count(c.NAME));
    EXPECT_EQ(procedures[c.NAME]->GET("interface")->B, c.INTERFACE);
    EXPECT_EQ(procedures[c.NAME]->GET("far")->B, c.FAR);
  }
}

// The header is an object of the fields by the names each format gives
// them, at their offsets: TP 6.0 and 7.0 call the words that TP 5.5 has as
// UNKNX and UOVRLY at those places ULCREL and UFLAGS.
TEST(JSONDOCUMENT, TheHeaderNamesEachFormatsFieldsAtTheirOffsets) {
  struct FORMAT {
    const char* FOLDER;  // of the corpus; "" for the demo unit
    std::vector<std::pair<std::string, int>> FIELDS;
  };
  const FORMAT formats[] = {
      {"", {{"FILHD", 0}, {"FILLR", 4}, {"UDIRE", 8}, {"UGHSH", 10}, {"UHPRC", 12}, {"UHCSG", 14}, {"UHDST", 16},
            {"UHDSV", 18}, {"URULT", 20}, {"USRCF", 22}, {"UDBTS", 24}, {"UNDNC", 26}, {"ULCOD", 28}, {"ULTCON", 30},
            {"ULPTCH", 32}, {"UNKNX", 34}, {"ULVARS", 36}, {"UHASH2", 38}, {"UOVRLY", 40}}},
      {"tpu9", {{"FILHD", 0}, {"FILLR", 4}, {"UDIRE", 8}, {"UGHSH", 10}, {"UHPRC", 12}, {"UHCSG", 14}, {"UHDST", 16},
                {"UHDSV", 18}, {"UHDLL", 20}, {"URULT", 22}, {"USRCF", 24}, {"UDBTS", 26}, {"UNDNC", 28},
                {"ULCOD", 30}, {"ULTCON", 32}, {"ULPTCH", 34}, {"ULCREL", 36}, {"ULVARS", 38}, {"UHASH2", 40},
                {"UFLAGS", 42}, {"UVTPAD", 44}}},
      {"tpuq", {{"FILHD", 0}, {"FILLR", 4}, {"UDIRE", 8}, {"UGHSH", 10}, {"UHPRC", 12}, {"UHCSG", 14}, {"UHDST", 16},
                {"UHDSV", 18}, {"UHDLL", 20}, {"URULT", 22}, {"USRCF", 24}, {"ULINE", 26}, {"UDBTS", 28},
                {"UNDNC", 30}, {"ULBROW", 32}, {"ULCOD", 34}, {"ULTCON", 36}, {"ULPTCH", 38}, {"ULCREL", 40},
                {"ULVARS", 42}, {"UHASH2", 44}, {"UFLAGS", 46}, {"UOBJL", 48}, {"UBRDEF", 50}, {"UBRSCO", 52},
                {"UVTPAD", 54}}},
  };
  for (const FORMAT& f : formats) {
    SCOPED_TRACE(f.FOLDER);
    std::vector<uint8_t> img = Fixture::DEMOUNIT();
    if (*f.FOLDER != 0) {
      std::vector<std::string> units = TestSupport::CORPUSUNITSIN(f.FOLDER, 65535);
      if (units.empty()) continue;  // the other formats are read from the corpus, when it is there
      img = TestSupport::READFILE(units.front());
    }
    JSONVALUE d = PARSED(DOCUMENTOF(img, false));
    const JSONVALUE& h = *d.GET("header");
    std::vector<std::pair<std::string, int>> fields;
    for (std::size_t i = 0; i < h.KEYS.size(); ++i) fields.emplace_back(h.KEYS[i], static_cast<int>(h.A[i].GET("offset")->N));
    EXPECT_EQ(fields, f.FIELDS);
    EXPECT_EQ(h.GET("UDIRE")->GET("value")->N, img[8] | img[9] << 8);
  }
}

TEST(JSONDOCUMENT, BytesNoRecordExplainsAreUnknownAndKeepTheMap) {
  // Bytes appended after the relocations belong to no table.
  std::vector<uint8_t> img = Fixture::DEMOUNIT();
  // Taken before the insert, this is the offset at which the appended bytes begin.
  std::size_t size = img.size();
  img.insert(img.end(), {0xDE, 0xAD, 0xBE});
  JSONVALUE d = PARSED(DOCUMENTOF(img, true));
  EXPECT_EQ(TestSupport::BYTEMAPFAULT(d, img.size()), "");
  const JSONVALUE& unknown = *d.GET("unknown");
  ASSERT_FALSE(unknown.A.empty());
  // Other unknown ranges may come before it; only the last must be exactly the three appended
  // bytes.
  const JSONVALUE& last = unknown.A.back();
  EXPECT_EQ(last.GET("offset")->N, static_cast<double>(size));
  EXPECT_EQ(last.GET("size")->N, 3);
  EXPECT_EQ(last.GET("bytes")->S, "DE AD BE");
}

TEST(JSONDOCUMENT, DamagedUnitsGiveAWholeDocumentThatMapsEveryByteOnce) {
  std::vector<std::vector<uint8_t>> units = {Fixture::DEMOUNIT()};
  for (const std::string& p : TestSupport::CORPUSUNITS()) {
    // The demo unit comes first, so there is input even with no corpus; at most five corpus units
    // join it.
    if (units.size() >= 6) break;
    units.push_back(TestSupport::READFILE(p));
  }
  int documented = 0;
  for (const std::vector<uint8_t>& img : units) {
    // Seeding from the unit's size makes the mutants the same on each run, so a reported mutant
    // number can be reproduced.
    std::mt19937 rng(static_cast<uint32_t>(img.size()));
    for (int k = 0; k < 40; ++k) {
      std::vector<uint8_t> m = TestSupport::MUTATE(img, rng, k);
      std::string text;
      try {
        text = DOCUMENTOF(m, k % 2 == 1);
      } catch (const Platform::POINTERVIOLATION&) {
        continue;  // the unit's own name or header cannot be read: no document, as for a listing
      }
      // Refused images are passed over, which is why the count is checked at the end: the test
      // must not succeed by skipping every mutant.
      if (text.empty()) continue;
      ++documented;
      JSONVALUE d;
      ASSERT_EQ(TestSupport::PARSEJSON(text, d), "") << "mutant " << k;
      // The map is measured against the mutant's own size, not that of the unit it came from.
      EXPECT_EQ(TestSupport::BYTEMAPFAULT(d, m.size()), "") << "mutant " << k;
    }
  }
  EXPECT_GT(documented, 0);
}

// A unit over 64 KiB whose first code segment is made so long that the
// segments after it start past the end of the file: their code is not read
// (the part is dropped and named in the faults); every instruction the
// document shows has the bytes the file holds at its place.
TEST(JSONDOCUMENT, CodeSegmentsPastTheEndOfALargeFileAreNotRead) {
  std::vector<std::string> large;
  for (const std::string& p : TestSupport::CORPUSUNITSIN("tpuq", 400000))
    if (std::filesystem::file_size(p) > 0x10000) large.push_back(p);
  if (large.empty()) GTEST_SKIP() << TestSupport::NOCORPUS("no TP 7.0 unit over 64 KiB");
  std::vector<uint8_t> img = TestSupport::READFILE(large.front());
  const uint16_t uhcsg = static_cast<uint16_t>(img[0x0E] | img[0x0F] << 8);
  const uint16_t uhdst = static_cast<uint16_t>(img[0x10] | img[0x11] << 8);
  ASSERT_GE(uhdst - uhcsg, 16) << "two code segments at least";
  img[uhcsg + 2] = 0xFF;  // CSEGCNT of the first segment
  img[uhcsg + 3] = 0xFF;
  JSONVALUE d = PARSED(DOCUMENTOF(img, true));
  EXPECT_EQ(TestSupport::BYTEMAPFAULT(d, img.size()), "");
  bool dropped = false;
  for (const JSONVALUE& f : d.GET("faults")->A) dropped = dropped || f.S == "code: a record lies outside the file";
  EXPECT_TRUE(dropped);
  for (const JSONVALUE& seg : d.GET("code")->A)
    for (const JSONVALUE& block : seg.GET("blocks")->A) {
      const JSONVALUE* ins = block.GET("instructions");
      for (std::size_t i = 0; ins != nullptr && i < ins->A.size(); ++i) {
        const JSONVALUE& in = ins->A[i];
        const JSONVALUE* at = in.GET("offset") ? in.GET("offset") : in.GET("overlapped_at");
        ASSERT_NE(at, nullptr);
        ASSERT_LT(at->N, static_cast<double>(img.size()));
      }
    }
}

// A unit of one-byte code segments whose CSeg map gives them REL bytes of
// relocation entries each, with LISTED entries in its relocation list and
// ULPTCH as given (0: the size of the list).
std::vector<uint8_t> RELOCOUNTUNIT(const std::vector<uint16_t>& REL, std::size_t LISTED, uint16_t ULPTCH) {
  using namespace Fixture;
  UNITBUILDER b;
  LL ih;
  STARTUNIT(b, ih, 4);
  ENDDICTIONARY(b);
  PROCMAP(b, {});
  std::vector<MAPREC> segs;
  for (uint16_t rel : REL) segs.push_back({0, 1, rel, 0xFFFF});
  CSEGMAP(b, segs);
  CONSTMAP(b, {});
  VARMAP(b, {});
  DONORS(b, {});
  SOURCES(b, {{4, 0, 0, 0, "U.PAS"}});
  TRACES(b, {});
  CODE(b, std::vector<uint8_t>(REL.size(), 0xC3));
  RELOCS(b, std::vector<RELO>(LISTED, RELO{0, 0x30, 0, 0, 0}), {});
  if (ULPTCH != 0) SETHDR(b, 32, ULPTCH);
  return FINISH(b);
}

// The running index of the relocation entries goes past 32 767 from the
// fifth record of FFF8h bytes (8 191 entries) on: each segment's count and
// offset are the map's own, never a wrapped word, and each record whose
// entries run past the relocation list or the file is a fault of the unit.
TEST(JSONDOCUMENT, SegmentRelocationCountsDoNotWrapAndThoseThatDoNotFitAreFaults) {
  struct CASE {
    std::vector<uint16_t> REL;
    std::size_t LISTED;
    uint16_t ULPTCH;
    std::vector<std::string> FAULTS;  // by record, "" for none
  };
  const std::string list = " run past the end of the relocation list", file = " run past the end of the file";
  const CASE cases[] = {
      {{8, 0, 16}, 3, 0, {"", "", ""}},
      {{8, 16}, 2, 0, {"", list}},
      {{0xFFF8, 0xFFF8, 0xFFF8, 0xFFF8, 0xFFF8, 0, 8}, 2, 0, {list, list, list, list, list, "", list}},
      // The list of 6 entries that the header gives runs past the file's 2.
      {{8, 40}, 2, 48, {"", file}},
  };
  for (const CASE& c : cases) {
    std::vector<uint8_t> img = RELOCOUNTUNIT(c.REL, c.LISTED, c.ULPTCH);
    const unsigned uhcsg = img[14] | img[15] << 8;
    JSONVALUE d = PARSED(DOCUMENTOF(img, false));
    EXPECT_EQ(TestSupport::BYTEMAPFAULT(d, img.size()), "");
    const std::vector<JSONVALUE>& relos = d.GET("relocations")->A;
    ASSERT_EQ(relos.size(), c.LISTED);
    const double start = relos.front().GET("offset")->N;
    const std::vector<JSONVALUE>& segs = d.GET("segments")->A;
    ASSERT_EQ(segs.size(), c.REL.size());
    std::vector<std::string> faults;
    for (const JSONVALUE& f : d.GET("faults")->A) faults.push_back(f.S);
    std::vector<std::string> want;
    double entries = 0;
    for (std::size_t i = 0; i < segs.size(); ++i) {
      std::string record = std::to_string(uhcsg + 8 * i);
      EXPECT_EQ(segs[i].GET("relocations_count")->N, c.REL[i] / 8) << "record at " << record;
      EXPECT_EQ(segs[i].GET("relocations_offset")->N, start + 8 * entries) << "record at " << record;
      entries += c.REL[i] / 8;
      if (!c.FAULTS[i].empty()) want.push_back("relocation entries of CSeg map record at " + record + c.FAULTS[i]);
    }
    EXPECT_EQ(faults, want);
    // The listing shows the first and last entry's place of every record
    // that has entries (as 16-bit addresses) and only the entries the file
    // holds.
    std::string listing = TestSupport::DOCUMENTED(img, false);
    entries = 0;
    for (std::size_t i = 0; i < c.REL.size(); ++i) {
      std::string lead = TestSupport::HEX4(static_cast<unsigned>(uhcsg + 8 * i)) + "  [+";
      std::size_t at = listing.find("\n" + lead);
      ASSERT_NE(at, std::string::npos) << lead;
      std::string line = listing.substr(at + 1, listing.find('\n', at + 1) - at - 1);
      while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
      std::string tail;
      if (c.REL[i] != 0) {
        tail = " " + TestSupport::HEX4(static_cast<unsigned>(start + 8 * entries) & 0xFFFF) + " " +
               TestSupport::HEX4(static_cast<unsigned>(start + 8 * (entries + c.REL[i] / 8 - 1)) & 0xFFFF);
      }
      entries += c.REL[i] / 8;
      std::string load = TestSupport::HEX4(static_cast<unsigned>(segs[i].GET("code_offset")->N));
      EXPECT_EQ(line.substr(line.size() - load.size() - tail.size()), load + tail) << line;
    }
    std::size_t shown = 0;
    for (std::size_t k = 0; k < c.LISTED + 2; ++k) {
      std::string entry = "\n" + TestSupport::HEX4(static_cast<unsigned>(start + 8 * k)) + "  00 30 ";
      if (listing.find(entry) != std::string::npos) ++shown;
    }
    EXPECT_EQ(shown, c.LISTED);
    EXPECT_NE(listing.find("----  END OF ALL RELOCATION TABLES"), std::string::npos);
  }
}

TEST(JSONBATCH, OneDocumentPerLibraryMemberUnderTheBatchRules) {
  std::string dir = TestSupport::TEMPDIR();
  std::vector<uint8_t> lib = Fixture::MINIMALUNIT("ALPHA");
  std::vector<uint8_t> beta = Fixture::MINIMALUNIT("BETA");
  // The library is simply the two units end to end, so BETA starts at the library's size less its
  // own.
  lib.insert(lib.end(), beta.begin(), beta.end());
  TestSupport::WRITEFILE(dir + "/TWO.TPL", lib);
  TestSupport::RUNRESULT r = TestSupport::RUNTPULENS(dir, "", {"-q", "--json", "TWO.TPL"});
  ASSERT_EQ(r.EXITCODE, 0) << r.ERR;
  EXPECT_EQ(TestSupport::FILESIN(dir), (std::vector<std::string>{"ALPHA.JSON", "BETA.JSON", "TWO.TPL"}));
  JSONVALUE b = PARSED(TestSupport::FILETEXT(dir + "/BETA.JSON"));
  EXPECT_EQ(b.GET("unit")->GET("name")->S, "BETA");
  EXPECT_EQ(b.GET("file")->GET("member")->N, 2);
  EXPECT_EQ(b.GET("file")->GET("member_offset")->N, static_cast<double>(lib.size() - beta.size()));
  // The map of a member covers that member alone, not the whole library.
  EXPECT_EQ(TestSupport::BYTEMAPFAULT(b, beta.size()), "");
  // Existing documents are kept without --force.
  r = TestSupport::RUNTPULENS(dir, "", {"-q", "--json", "TWO.TPL"});
  // This run depends on the documents the first one left in the same directory.
  EXPECT_EQ(r.EXITCODE, 5);
  EXPECT_NE(r.ERR.find("ALPHA.JSON already exists"), std::string::npos) << r.ERR;
}

// With --stdout a library is one document: its file, the stretches left
// out (each also an error line) and each unit's document.
TEST(JSONBATCH, ALibraryOnStandardOutputIsOneDocumentOfItsUnits) {
  std::vector<uint8_t> alpha = Fixture::MINIMALUNIT("ALPHA"), beta = Fixture::MINIMALUNIT("BETA");
  struct CASE {
    std::size_t JUNK;  // bytes of no unit between the two
    int EXIT;
    std::size_t FAULTS;
  };
  for (CASE c : {CASE{0, 0, 0}, CASE{32, 3, 1}}) {
    SCOPED_TRACE(c.JUNK);
    std::string dir = TestSupport::TEMPDIR();
    std::vector<uint8_t> lib = alpha;
    lib.insert(lib.end(), c.JUNK, 0xEE);
    lib.insert(lib.end(), beta.begin(), beta.end());
    TestSupport::WRITEFILE(dir + "/TWO.TPL", lib);
    TestSupport::RUNRESULT r = TestSupport::RUNTPULENS(dir, "", {"-q", "--json", "--stdout", "TWO.TPL"});
    EXPECT_EQ(r.EXITCODE, c.EXIT) << r.ERR;
    JSONVALUE d = PARSED(r.OUT);
    ASSERT_EQ(d.KIND, JSONVALUE::OBJECT);
    EXPECT_EQ(d.KEYS, (std::vector<std::string>{"library", "faults", "units"}));
    EXPECT_EQ(d.GET("library")->GET("name")->S, "TWO.TPL");
    EXPECT_EQ(d.GET("library")->GET("size")->N, static_cast<double>(lib.size()));
    ASSERT_EQ(d.GET("faults")->A.size(), c.FAULTS);
    if (c.FAULTS > 0) {
      EXPECT_NE(r.ERR.find(d.GET("faults")->A[0].S), std::string::npos) << r.ERR;
    }
    const std::vector<JSONVALUE>& units = d.GET("units")->A;
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].GET("unit")->GET("name")->S, "ALPHA");
    EXPECT_EQ(units[1].GET("unit")->GET("name")->S, "BETA");
    EXPECT_EQ(units[1].GET("file")->GET("member_offset")->N, static_cast<double>(alpha.size() + c.JUNK));
    EXPECT_EQ(TestSupport::BYTEMAPFAULT(units[1], beta.size()), "");
    EXPECT_EQ(TestSupport::FILESIN(dir), std::vector<std::string>{"TWO.TPL"});
  }
}

TEST(JSONBATCH, StandardOutputAndOptionConflicts) {
  std::string dir = TestSupport::TEMPDIR();
  TestSupport::WRITEFILE(dir + "/DEMO.TPU", Fixture::DEMOUNIT());
  TestSupport::RUNRESULT r = TestSupport::RUNTPULENS(dir, "", {"-q", "-d", "--json", "--stdout", "DEMO.TPU"});
  ASSERT_EQ(r.EXITCODE, 0) << r.ERR;
  JSONVALUE d = PARSED(r.OUT);
  EXPECT_EQ(d.GET("file")->GET("name")->S, "DEMO.TPU");
  // The document went to standard output, so the directory must still hold only the input.
  EXPECT_EQ(TestSupport::FILESIN(dir), std::vector<std::string>{"DEMO.TPU"});
  r = TestSupport::RUNTPULENS(dir, "", {"--json", "-i", "DEMO.TPU"});
  EXPECT_EQ(r.EXITCODE, 64);
  EXPECT_NE(r.ERR.find("--interface and --json exclude each other"), std::string::npos) << r.ERR;
  // The conflicting options must end the run before any document is written.
  EXPECT_EQ(TestSupport::FILESIN(dir), std::vector<std::string>{"DEMO.TPU"});
}

}  // namespace
